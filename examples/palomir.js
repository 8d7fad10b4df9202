// Palomir's page library: one code path for every browser.
// Palomir.GetMachineID() and Palomir.ExecuteProcess(path, args) each return a
// Promise of the envelope text that the product answers, the same text from the
// NPAPI plug-in (in the browsers that still load it) and from the extension
// with its native host (in Chrome, Edge and Firefox today).
//
// The Promise rejects, with a Palomir.Error whose `code` names the case, only
// for failures outside the product:
//   NOT_INSTALLED    neither the plug-in nor the extension is in this browser
//   NO_HOST          the extension is, but its native host is not installed
//   HOST_DIED        the host ended before it answered; calling again is safe
//   OUTCOME_UNKNOWN  ExecuteProcess: the host ended after the call went out,
//                    so the program may or may not have started. Never call
//                    again on your own: that could start it twice
//   LIMIT_REACHED    this page has too many calls waiting (API Limit Reached,
//                    9004); nothing was done for this one
//   CALL_FAILED      the plug-in raised an exception ("Unknown method")
(function(global) {
"use strict";

const kMimeType = "application/palomir-firefox-plugin_10_16_0_0";

// The answers the plug-in gives a page of a sandboxed frame or a local file
// (its origin is "null"). No answer can be posted to such a document, so
// the library gives the same ones itself; the extension and its host refuse
// the call as well.
const kRefused = {
  GetMachineID :
      '{"result": "", "status": 1510, "description": "Insufficient Permissions for action"}',
  ExecuteProcess :
      '{"result": "FALSE", "status": 1510, "description": "Insufficient Permissions for action"}',
};

class PalomirError extends Error {
  constructor(code, message) {
    super(message);
    this.name = "PalomirError";
    this.code = code;
  }
}

const kMessages = {
  NOT_INSTALLED :
      "Neither the Palomir plug-in nor the Palomir extension is installed in this browser.",
  NO_HOST : "The Palomir extension is installed, but its native host is not.",
  HOST_DIED : "The Palomir native host ended before it answered.",
  OUTCOME_UNKNOWN :
      "The Palomir native host ended after the call went out: the program may or may not have started.",
  LIMIT_REACHED : "API Limit Reached: this page has too many calls waiting.",
};

function Failure(code) {
  return new PalomirError(code, kMessages[code] || code);
}

// The plug-in: the page's own object of its type, or one made once, where
// the browser lists the type. Touching a method makes the browser load the
// plug-in into the object.
let pluginObject = null;
function Plugin() {
  const types = global.navigator.mimeTypes;
  if (!types || !types[kMimeType])
    return null;
  if (!pluginObject) {
    const document = global.document;
    pluginObject = document.querySelector(`object[type="${kMimeType}"]`);
    if (!pluginObject) {
      pluginObject = document.createElement("object");
      pluginObject.type = kMimeType;
      pluginObject.width = pluginObject.height = 1;
      (document.body || document.documentElement).appendChild(pluginObject);
    }
  }
  return typeof pluginObject.GetMachineID !== "undefined" ? pluginObject : null;
}

function CallPlugin(plugin, method, args) {
  return new Promise((resolve, reject) => {
    try {
      resolve(plugin[method](...args));
    } catch (e) {
      reject(new PalomirError("CALL_FAILED", String(e && e.message)));
    }
  });
}

// The extension: its content script marks the document before any page
// script runs, and answers only through this window.
function HasExtension() {
  return global.document.documentElement.hasAttribute("data-palomir-extension");
}

let nextId = 1;
const awaiting = new Map(); // our ID -> {method, resolve, reject}

function OnMessage(event) {
  // Only this window's own messages: a child frame, or the page that frames
  // this one, cannot answer in the content script's place.
  if (event.source !== global)
    return;
  const data = event.data;
  if (!data || typeof data !== "object" || data.palomir !== "answer")
    return;
  if (data.closed) {
    for (const [id, call] of awaiting) {
      awaiting.delete(id);
      call.reject(Failure(call.method === "ExecuteProcess" ? "OUTCOME_UNKNOWN"
                                                           : "HOST_DIED"));
    }
    return;
  }
  const call = awaiting.get(data.id);
  if (!call)
    return;
  awaiting.delete(data.id);
  if (typeof data.envelope === "string")
    call.resolve(data.envelope);
  else
    call.reject(Failure(String(data.error)));
}

let listening = false;
function CallExtension(method, args) {
  // window.origin, not location.origin: a sandboxed frame's location
  // still names its URL's site.
  if (global.origin === "null")
    return Promise.resolve(kRefused[method]);
  if (!listening) {
    global.addEventListener("message", OnMessage);
    listening = true;
  }
  return new Promise((resolve, reject) => {
    const id = nextId++;
    awaiting.set(id, {method, resolve, reject});
    global.postMessage({palomir : "request", id, method, args},
                       global.location.origin);
  });
}

function Call(method, args) {
  const plugin = Plugin();
  if (plugin)
    return CallPlugin(plugin, method, args);
  if (HasExtension())
    return CallExtension(method, args);
  return Promise.reject(Failure("NOT_INSTALLED"));
}

global.Palomir = Object.freeze({
  GetMachineID : (...args) => Call("GetMachineID", args),
  ExecuteProcess : (...args) => Call("ExecuteProcess", args),
  Error : PalomirError,
  // Which way calls go in this browser: "plugin", "extension" or "none".
  Transport : () => (Plugin()         ? "plugin"
                     : HasExtension() ? "extension"
                                      : "none"),
});
})(window);
