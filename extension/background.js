// The background: takes calls from the documents' ports, sends them to the
// native host one at a time over the one native port it keeps, and answers
// each document on its own port. The page's origin sent to the host is the
// one the browser gives for the sending frame (sender.origin), never anything
// the page wrote: the host judges it, as the plug-in judges the browser's.
"use strict";

// Chromium runs this file as a service worker; Firefox loads requests.js
// before it from the manifest's list of scripts.
if (typeof importScripts === "function")
  importScripts("requests.js");

const extensionApi = globalThis.browser || globalThis.chrome;
const kHostName = "com.palomir.plugin";
const kDocumentPortName = "palomir-document";

const book = new RequestBook();
const documents = new Set(); // the ports of documents that have called
let hostPort = null;

// The browser's word for why a native port closed: Chromium's lastError,
// Firefox's port.error.
function PortEndText(port) {
  const error = extensionApi.runtime.lastError || port.error;
  return error && error.message;
}

function Fail(document, pageId, code) {
  if (document)
    document.postMessage({id : pageId, error : code});
}

function OnHostMessage(message) {
  const answer = book.Answer(message);
  if (!answer) {
    // Not the answer to the call at the host: the stream is out of step.
    // Ending the port ends the host; the call at it fails as when it dies.
    const port = hostPort;
    port.disconnect();
    OnHostEnded(port, "");
    return;
  }
  if (answer.document)
    answer.document.postMessage(
        {id : answer.pageId, envelope : answer.envelope});
  Pump();
}

function OnHostEnded(port, endText) {
  if (port !== hostPort)
    return;
  hostPort = null;
  const missing = IsHostMissing(endText);
  const call = book.HostEnded();
  if (call)
    Fail(call.document, call.pageId, FailureOfHostEnd(call.method, missing));
  if (missing) {
    // No host to start: every waiting call is told so now, not one by one.
    for (const waiting of book.TakeWaiting())
      Fail(waiting.document, waiting.pageId, kFailure.noHost);
    return;
  }
  Pump();
}

function ConnectHost() {
  const port = extensionApi.runtime.connectNative(kHostName);
  port.onMessage.addListener(OnHostMessage);
  port.onDisconnect.addListener(() => OnHostEnded(port, PortEndText(port)));
  return port;
}

// The host stays while a document that has called is open, so that its
// later calls skip the host's start; it ends with the last of them, even with
// a call at it, whose answer would reach nobody. Chromium drops a message
// from the host that is not JSON without a word: the call at such a host is
// never answered, and would hold every later call while the host ran.
function EndHostWhenUnused() {
  if (documents.size === 0 && hostPort) {
    hostPort.disconnect();
    hostPort = null;
    book.HostEnded();
  }
}

// Sends the next waiting call when the host is free, starting the host when
// none runs.
function Pump() {
  const request = book.Next();
  if (!request) {
    EndHostWhenUnused();
    return;
  }
  if (!hostPort)
    hostPort = ConnectHost();
  try {
    hostPort.postMessage(request);
  } catch (e) {
    OnHostEnded(hostPort, String(e && e.message));
  }
}

function OnDocumentMessage(document, origin, message) {
  if (!message || typeof message !== "object" || !IsPageId(message.id))
    return; // nothing to answer to
  const call = {
    pageId : message.id,
    // The browser's origin of the sending frame: "null" for a sandboxed
    // frame, whose URL still names its parent's site; the host refuses it,
    // and refuses a missing one as the empty text.
    origin : typeof origin === "string" ? origin : "",
    method : message.method,
    args : message.args,
  };
  if (!book.Add(document, call)) {
    Fail(document, message.id, kFailure.limitReached);
    return;
  }
  Pump();
}

extensionApi.runtime.onConnect.addListener((port) => {
  const sender = port.sender || {};
  if (port.name !== kDocumentPortName ||
      sender.id !== extensionApi.runtime.id) {
    port.disconnect();
    return;
  }
  const origin = sender.origin;
  documents.add(port);
  port.onMessage.addListener((message) =>
                                 OnDocumentMessage(port, origin, message));
  port.onDisconnect.addListener(() => {
    documents.delete(port);
    book.Drop(port);
    EndHostWhenUnused();
  });
});
