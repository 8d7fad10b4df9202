// The object page script reaches through the embedded element, and its class.
#pragma once

#include "npapi/NpapiTypes.h"
#include "plugin/PalomirFirefoxApiProvider.h"

// What the browser sees is the NPObject part; the conversions below go by the
// base-class relation, since the vtable pointer may sit before that part.
class ScriptablePluginObject : public NPObject {
public:
  explicit ScriptablePluginObject(NPP npp) : NPObject{}, m_npp(npp) {}
  virtual ~ScriptablePluginObject() = default;
  ScriptablePluginObject(const ScriptablePluginObject &) = delete;
  ScriptablePluginObject &operator=(const ScriptablePluginObject &) = delete;

  NPObject *AsNPObject() { return this; }
  // Null stands for no object.
  static ScriptablePluginObject *FromNPObject(NPObject *object) {
    return static_cast<ScriptablePluginObject *>(object);
  }

  // NPP_Destroy calls this before it drops the record's reference: the
  // browser may keep the object alive, but its instance is gone, and a later
  // call is refused instead of reaching freed memory.
  void InstanceGone() { m_npp = nullptr; }

  CPalomirFirefoxApiProvider m_provider;
  NPP m_npp; // null once the instance is gone
};

// The one class record, handed to NPN_CreateObject.
extern NPClass ScriptablePluginObjectClass;
