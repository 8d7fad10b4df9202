// The content script, in every frame of every https page: it relays a page's
// calls to the background and the answers back, and decides nothing. It takes
// only messages that this frame's own window posted: one from another frame
// (an ad, or a hostile page framing this one) would otherwise be sent under
// this frame's origin. Its port is its document's own, so an answer can never
// reach the next document loaded into the frame.
"use strict";
(() => {
  const extensionApi = globalThis.browser || globalThis.chrome;
  let port = null;

  // Only to this document's own origin. A sandboxed frame has none to name,
  // so nothing is posted there (the host refuses its "null" origin anyway).
  function ToPage(message) {
    try {
      window.postMessage({palomir : "answer", ...message}, location.origin);
    } catch (e) {
    }
  }

  // Connected at the first call: a page that never calls costs the
  // background nothing.
  function Port() {
    if (!port) {
      port = extensionApi.runtime.connect({name : "palomir-document"});
      port.onMessage.addListener((message) => ToPage({
                                   id : message.id,
                                   envelope : message.envelope,
                                   error : message.error,
                                 }));
      port.onDisconnect.addListener(() => {
        // The background went away: the page fails what it still awaits.
        port = null;
        ToPage({closed : true});
      });
    }
    return port;
  }

  window.addEventListener("message", (event) => {
    if (event.source !== window)
      return;
    const data = event.data;
    if (!data || typeof data !== "object" || data.palomir !== "request")
      return;
    Port().postMessage({id : data.id, method : data.method, args : data.args});
  });

  // Lets the page library know, before any page script runs, that calls can
  // go this way.
  if (document.documentElement)
    document.documentElement.setAttribute("data-palomir-extension", "");
})();
