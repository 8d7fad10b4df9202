// The background's book of calls, without a browser: who gets which answer,
// the bound of each document, turns, and what a call ends with when the host
// does.
import assert from "node:assert/strict";
import {createRequire} from "node:module";
import {describe, it} from "node:test";

const require = createRequire(import.meta.url);
const {
  RequestBook,
  IsPageId,
  IsHostMissing,
  FailureOfHostEnd,
  kFailure,
  kPerDocumentLimit
} = require("../../../extension/requests.js");

const call =
    (pageId, method = "GetMachineID", origin = "https://palomir.test") =>
        ({pageId, origin, method, args : []});

// Answers every call the host would get, in order, with "envelope of <id>".
function Serve(book) {
  const answers = [];
  for (let request = book.Next(); request; request = book.Next()) {
    const answer =
        book.Answer({id : request.id, envelope : `envelope of ${request.id}`});
    answers.push({request, answer});
  }
  return answers;
}

describe("RequestBook", () => {
  it("sends the host its own IDs and gives each document its own page IDs back",
     () => {
       const book = new RequestBook();
       const a = {name : "frame a"};
       const b = {name : "frame b"};
       // Both documents choose the same IDs, at once.
       for (const id of [1, 2, "x"]) {
         assert.ok(
             book.Add(a, call(id, "GetMachineID", "https://palomir.test")));
         assert.ok(book.Add(
             b, call(id, "ExecuteProcess", "https://shop.palomir.test")));
       }
       const served = Serve(book);
       assert.equal(served.length, 6);
       assert.equal(new Set(served.map((s) => s.request.id)).size, 6,
                    "host IDs are unique");
       for (const {request, answer} of served) {
         assert.equal(answer.envelope, `envelope of ${request.id}`);
         // The origin and method went with the document that asked.
         const expected =
             answer.document === a
                 ? [ "https://palomir.test", "GetMachineID" ]
                 : [ "https://shop.palomir.test", "ExecuteProcess" ];
         assert.deepEqual([ request.origin, request.method ], expected);
       }
       for (const document of [a, b])
         assert.deepEqual(served.filter((s) => s.answer.document === document)
                              .map((s) => s.answer.pageId),
                          [ 1, 2, "x" ]);
       assert.ok(book.Idle);
     });

  it("sends one call at a time and takes documents in turn", () => {
    const book = new RequestBook();
    const flood = {}, quiet = {};
    for (let i = 0; i < 5; i++)
      book.Add(flood, call(i));
    book.Add(quiet, call("q"));
    const first = book.Next();
    assert.equal(book.Next(), null, "nothing more while the host is busy");
    book.Answer({id : first.id, envelope : "e"});
    // The quiet document's call comes second, not after the whole flood.
    const second = book.Next();
    assert.equal(book.Answer({id : second.id, envelope : "e"}).document, quiet);
  });

  it("refuses past the bound of a document, counting its call at the host, and serves others",
     () => {
       const book = new RequestBook(3);
       const flood = {}, other = {};
       const taken = [ 0, 1, 2, 3, 4 ].map((i) => book.Add(flood, call(i)));
       assert.deepEqual(taken, [ true, true, true, false, false ]);
       assert.ok(book.Add(other, call("o")));
       const atHost = book.Next(); // flood's first, still counted
       assert.equal(book.Add(flood, call(5)), false);
       book.Answer({id : atHost.id, envelope : "e"});
       assert.equal(book.Add(flood, call(6)), true, "room again once answered");
       assert.equal(kPerDocumentLimit, 16);
     });

  it("ignores what is not the answer to the call at the host", () => {
    const book = new RequestBook();
    const doc = {};
    book.Add(doc, call(1));
    const request = book.Next();
    for (const message of [null, "text", {id : request.id + 1, envelope : "e"},
                           {id : String(request.id), envelope : "e"},
                           {id : request.id}, {id : request.id, envelope : 7}])
      assert.equal(book.Answer(message), null, JSON.stringify(message));
    assert.ok(book.Busy, "the call is still at the host");
    assert.equal(book.Answer({id : request.id, envelope : "e"}).pageId, 1);
    assert.equal(book.Answer({id : request.id, envelope : "e"}), null,
                 "answered once");
  });

  it("answers a document that went away into nothing and drops what it had waiting",
     () => {
       const book = new RequestBook();
       const gone = {}, stays = {};
       book.Add(gone, call(1));
       book.Add(gone, call(2));
       book.Add(stays, call(3));
       const request = book.Next();
       book.Drop(gone);
       assert.equal(book.Answer({id : request.id, envelope : "e"}).document,
                    null);
       const next = book.Next();
       assert.equal(book.Answer({id : next.id, envelope : "e"}).document,
                    stays);
       assert.equal(book.Next(), null);
       assert.ok(book.Idle);
     });

  it("gives back the call at a host that ended and keeps the waiting ones for the next",
     () => {
       const book = new RequestBook();
       const doc = {};
       book.Add(doc, call(1, "ExecuteProcess"));
       book.Add(doc, call(2));
       book.Next();
       const ended = book.HostEnded();
       assert.deepEqual([ ended.pageId, ended.method, ended.document ],
                        [ 1, "ExecuteProcess", doc ]);
       assert.equal(book.HostEnded(), null);
       assert.equal(book.Next().method, "GetMachineID");
       assert.deepEqual(book.TakeWaiting(), []);
       book.Add(doc, call(3));
       assert.deepEqual(book.TakeWaiting().map((c) => c.pageId), [ 3 ]);
       assert.equal(book.Next(), null);
     });
});

describe("the page's ID", () => {
  it("is a short string or a safe integer", () => {
    for (const id
             of [0, 1, -7, Number.MAX_SAFE_INTEGER, "", "a", "x".repeat(256)])
      assert.ok(IsPageId(id), JSON.stringify(id));
    for (const id of [1.5, NaN, Infinity, 2 ** 53, "x".repeat(257), null,
                      undefined, {}, [ 1 ], true])
      assert.ok(!IsPageId(id), String(id));
  });
});

describe("a host that ended", () => {
  it("tells a missing host from one that died, and an ExecuteProcess that may have run",
     () => {
       const cases = [
         // [the browser's words, method, failure]
         [
           "Specified native messaging host not found.", "ExecuteProcess",
           kFailure.noHost
         ],
         [
           "Access to the specified native messaging host is forbidden.",
           "GetMachineID", kFailure.noHost
         ],
         [
           "No such native application com.palomir.plugin", "GetMachineID",
           kFailure.noHost
         ],
         [ "Native host has exited.", "GetMachineID", kFailure.hostDied ],
         [
           "Native host has exited.", "ExecuteProcess", kFailure.outcomeUnknown
         ],
         [
           "Error when communicating with the native messaging host.",
           "ExecuteProcess", kFailure.outcomeUnknown
         ],
         [ undefined, "GetMachineID", kFailure.hostDied ],
         [ "", "ExecuteProcess", kFailure.outcomeUnknown ],
       ];
       for (const [text, method, expected] of cases)
         assert.equal(FailureOfHostEnd(method, IsHostMissing(text)), expected,
                      `${text} / ${method}`);
     });
});
