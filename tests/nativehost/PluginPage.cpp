// The plug-in embedded once, called from any page.
#include "tests/nativehost/PluginPage.h"

#include "host/browser/BuiltPluginPath.h"

#include <gtest/gtest.h>

namespace hosttest {

CPluginPage::CPluginPage() {
  std::string error;
  m_library = nphost::PluginLibrary::LoadStarted(
      nphost::BuiltPluginPath(), nphost::kPalomirMimeType, error);
  if (!m_library) {
    ADD_FAILURE() << "the plug-in did not load: " << error;
    return;
  }
  m_instance = std::make_unique<nphost::PluginInstance>(*m_library);
  if (m_instance->New() != NPERR_NO_ERROR ||
      m_instance->SetWindow() != NPERR_NO_ERROR ||
      m_instance->ScriptableObject() == nullptr) {
    ADD_FAILURE() << "the plug-in did not embed";
    m_instance.reset();
  }
}

std::string CPluginPage::Call(const std::string &origin,
                              const std::string &method,
                              const std::vector<std::string> &args) {
  if (!m_instance)
    return "(no plug-in)";
  nphost::SetPageOrigin(nphost::OriginOf(origin));
  const nphost::CallResult call = m_instance->InvokeStrings(method, args);
  nphost::SetPageOrigin(nphost::PageOrigin());
  return call.type == NPVariantType_String ? call.text : "(not a string)";
}

} // namespace hosttest
