// The background's book of page calls, with no browser API in it: each
// document's calls wait in a queue of their own with a bound, documents are
// served in turn, one call at a time goes to the host under an ID the book
// assigns, and the host's answer goes back to the document that asked, under
// that page's own ID. A page chooses its IDs freely, so only the book's own ID
// ever reaches the host, and two documents never receive each other's answers.
"use strict";

// What a document may have waiting or at the host at once. A page that floods
// gets its excess refused at once, and the other documents still take turns.
const kPerDocumentLimit = 16;

// Why a call ended without the host's envelope; the page library turns each
// into a rejection with the same code.
const kFailure = Object.freeze({
  limitReached : "LIMIT_REACHED",
  noHost : "NO_HOST",
  hostDied : "HOST_DIED",
  outcomeUnknown : "OUTCOME_UNKNOWN",
});

// A page's own ID is echoed to it and used for nothing else: a string or an
// integer, kept short so that no page stores a megabyte in the book.
function IsPageId(id) {
  return (typeof id === "string" && id.length <= 256) ||
         Number.isSafeInteger(id);
}

// The browsers' words when no host of that name is registered for this
// extension (Chromium: not found, or a manifest that does not name this
// extension; Firefox); anything else that ends the port is the host ending.
function IsHostMissing(errorText) {
  return /native messaging host not found|native messaging host is forbidden|no such native application/i
      .test(String(errorText || ""));
}

// What a call that the host never answered ends with. A call that may have
// started a program cannot be called again safely: its outcome is unknown.
function FailureOfHostEnd(method, hostMissing) {
  if (hostMissing)
    return kFailure.noHost;
  return method === "ExecuteProcess" ? kFailure.outcomeUnknown
                                     : kFailure.hostDied;
}

class RequestBook {
  constructor(limit = kPerDocumentLimit) {
    this.limit = limit;
    this.nextHostId = 1;
    this.queues = new Map(); // document -> calls waiting, oldest first
    this.turns = [];         // documents with calls waiting, next first
    this.atHost = null;      // the call the host is working on
  }

  // Takes a call of a document: {pageId, origin, method, args}. Answers
  // false, and keeps nothing, when the document already has its bound.
  Add(document, call) {
    const queue = this.queues.get(document) || [];
    const atHost = this.atHost && this.atHost.document === document ? 1 : 0;
    if (queue.length + atHost >= this.limit)
      return false;
    if (queue.length === 0)
      this.turns.push(document);
    queue.push(call);
    this.queues.set(document, queue);
    return true;
  }

  // True while the host works on a call: the next waits for its answer.
  get Busy() { return this.atHost !== null; }

  // The next document's oldest call, now at the host, as the host's request;
  // null when nothing waits or the host is busy.
  Next() {
    if (this.Busy || this.turns.length === 0)
      return null;
    const document = this.turns.shift();
    const queue = this.queues.get(document);
    const call = queue.shift();
    if (queue.length > 0)
      this.turns.push(document);
    else
      this.queues.delete(document);
    this.atHost = {document, hostId : this.nextHostId++, ...call};
    return {
      id : this.atHost.hostId,
      origin : call.origin,
      method : call.method,
      args : call.args,
    };
  }

  // Matches a message from the host with the call at the host. Answers
  // {document, pageId, envelope} for the asking document (document null when
  // it has gone), or null when the message is no answer to that call: the
  // host is out of step, and the caller ends it.
  Answer(message) {
    const call = this.atHost;
    if (!call || !message || typeof message !== "object" ||
        message.id !== call.hostId || typeof message.envelope !== "string")
      return null;
    this.atHost = null;
    return {
      document : call.document,
      pageId : call.pageId,
      envelope : message.envelope,
    };
  }

  // The host ended: the call it was working on, if any, for the caller to
  // fail ({document, pageId, method}); the calls still waiting stay for the
  // next host, since none of them reached this one.
  HostEnded() {
    const call = this.atHost;
    this.atHost = null;
    return call;
  }

  // Every call still waiting, taken out of the book (to fail them all when no
  // host can be started).
  TakeWaiting() {
    const calls = [];
    for (const document of this.turns)
      for (const call of this.queues.get(document))
        calls.push({document, ...call});
    this.queues.clear();
    this.turns = [];
    return calls;
  }

  // A document went away: its waiting calls are dropped, and the answer to a
  // call of it at the host will reach nobody.
  Drop(document) {
    if (this.queues.delete(document))
      this.turns = this.turns.filter((d) => d !== document);
    if (this.atHost && this.atHost.document === document)
      this.atHost.document = null;
  }

  // True when no document has a call waiting or at the host.
  get Idle() { return this.atHost === null && this.turns.length === 0; }
}

// The background loads this file as a script; node's tests require it.
if (typeof module !== "undefined")
  module.exports = {
    RequestBook,
    IsPageId,
    IsHostMissing,
    FailureOfHostEnd,
    kFailure,
    kPerDocumentLimit
  };
