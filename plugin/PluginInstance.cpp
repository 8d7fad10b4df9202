// Hands out the instance's scriptable object.
#include "plugin/PluginInstance.h"

#include "npapi/BrowserFuncs.h"
#include "plugin/ScriptablePluginObject.h"

NPObject *PluginInstance::GetScriptableObject() {
  if (m_scriptableObject == nullptr)
    m_scriptableObject = ScriptablePluginObject::FromNPObject(
        NPN_CreateObject(m_instance, &ScriptablePluginObjectClass));
  // A failed NPN_CreateObject leaves the field null, so the next request tries creation again.
  if (m_scriptableObject == nullptr)
    return nullptr;
  NPObject *object = m_scriptableObject->AsNPObject();
  // The record keeps its own reference; this added one is the caller's to release.
  NPN_RetainObject(object);
  return object;
}
