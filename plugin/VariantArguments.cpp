// Each variant type as the core's argument type.
#include "plugin/VariantArguments.h"

namespace {

CallArgument::Type TypeOf(NPVariantType type) {
  switch (type) {
  case NPVariantType_Null:
    return CallArgument::Type::Null;
  case NPVariantType_Bool:
    return CallArgument::Type::Bool;
  case NPVariantType_Int32:
  case NPVariantType_Double:
    return CallArgument::Type::Number;
  case NPVariantType_String:
    return CallArgument::Type::String;
  case NPVariantType_Object:
    return CallArgument::Type::Object;
  case NPVariantType_Void:
    break;
  }
  // An unknown type from a buggy browser is no string: nothing is read.
  return CallArgument::Type::Void;
}

} // namespace

CallArgument CVariantArguments::At(std::size_t index) const {
  const NPVariant &variant = m_args[index];
  CallArgument argument;
  argument.type = TypeOf(variant.type);
  if (argument.type == CallArgument::Type::String &&
      variant.value.stringValue.UTF8Characters != nullptr)
    argument.text = std::string_view(variant.value.stringValue.UTF8Characters,
                                     variant.value.stringValue.UTF8Length);
  return argument;
}
