// Failures outside the product, in a real browser with the real host: each
// gets a clear answer (a rejection whose code names it), and the next call
// works. The host missing, the host killed in the middle of a call, a host
// out of step (garbage, an answer to another call, no answer), the page
// navigating away in the middle of one, and a page flooding calls while
// another is served.
import assert from "node:assert/strict";
import {existsSync} from "node:fs";
import {after, before, describe, it} from "node:test";

import {MakeGarbageHost} from "./lib/host.mjs";
import {Call, PostRaw, RawAnswers, Result, StartCall} from "./lib/page.mjs";
import {Fixture, kSites, StartSession, WaitFor} from "./lib/session.mjs";

const kPerDocumentLimit = 16;

describe(`the extension in ${process.env.PALOMIR_BROWSER}, when things fail`, () => {
  let s;
  const mayStart =
      new Set(); // argument texts of programs that may have started

  before(async () => { s = await StartSession({withHost : false}); });
  after(async () => { await s?.Close(); });

  const Open = (url) => s.Open(url);

  // Closes every page that has called: the background ends the host with
  // the last of them, and the next call starts a fresh one, whose first
  // answer takes a Wine start.
  async function EndHost() {
    for (const page of await s.browser.pages())
      if (page.url().startsWith("https://"))
        await page.close();
    await WaitFor(() => s.HostProcesses().length === 0);
  }

  const Served = (result) =>
      result.envelope && JSON.parse(result.envelope).status === 0;

  it("rejects with NO_HOST where the host is not installed, and serves once it is",
     async () => {
       const page = await Open(s.Url(kSites.exact));
       const frame = page.mainFrame();
       assert.equal((await Call(frame, "GetMachineID")).code, "NO_HOST");
       assert.equal((await Call(frame, "ExecuteProcess",
                                Fixture(s, "signed\\good.exe"), "no-host"))
                        .code,
                    "NO_HOST");
       s.InstallHost();
       assert.ok(Served(await Call(frame, "GetMachineID")));
       await page.close();
     });

  it("rejects the call at a host killed mid-call, as unknown for ExecuteProcess, and serves the next",
     async () => {
       const cases = [
         // [method, args of an attempt, code]
         [ "GetMachineID", () => [], "HOST_DIED" ],
         [
           "ExecuteProcess",
           (attempt) => [Fixture(s, "signed\\good.exe"),
                         `killed-mid-call-${attempt}`],
           "OUTCOME_UNKNOWN"
         ],
       ];
       for (const [method, argsOf, code] of cases) {
         // The host answers its first call only after Wine has started it; it
         // is killed before. Should it answer first all the same, try again.
         let result, page;
         for (let attempt = 0; attempt < 5; attempt++) {
           await EndHost();
           page = await Open(s.Url(kSites.exact));
           mayStart.add(`killed-mid-call-${attempt}`);
           await StartCall(page.mainFrame(), "call", method,
                           ...argsOf(attempt));
           const [pid] = await WaitFor(() => {
             const pids = s.HostProcesses({hostOnly : true});
             return pids.length > 0 && pids;
           });
           process.kill(pid, "SIGKILL");
           result = await Result(page.mainFrame(), "call");
           if (!result.envelope)
             break;
         }
         assert.equal(result.code, code, method);
         assert.ok(Served(await Call(page.mainFrame(), "GetMachineID")),
                   `after ${method}`);
       }
     });

  it("rejects the call at a host out of step, and serves the next from a fresh host",
     async () => {
       const cases = [
         // [what the host answers, method, code]
         [ "not-json", "GetMachineID", "HOST_DIED" ],
         [ "not-json", "ExecuteProcess", "OUTCOME_UNKNOWN" ],
         [ "another-id", "GetMachineID", "HOST_DIED" ],
         [ "envelope-no-text", "GetMachineID", "HOST_DIED" ],
         [ "length-past-limit", "GetMachineID", "HOST_DIED" ],
         [ "no-answer", "ExecuteProcess", "OUTCOME_UNKNOWN" ],
       ];
       // Chromium drops a message that is not JSON without telling the
       // extension, so the call at that host is never answered; it must
       // hold nothing once its page has gone.
       const unseen = (mode) => mode === "not-json" && s.kind === "chromium";
       try {
         for (const [mode, method, code] of cases) {
           await EndHost();
           const garbage = MakeGarbageHost(
               s.dir, {wrapper : s.wrapper, mode, name : `${mode}-${method}`});
           s.InstallHost(garbage.program);
           let page = await Open(s.Url(kSites.exact));
           const args = method === "ExecuteProcess"
                            ? [ Fixture(s, "signed\\good.exe"), "out-of-step" ]
                            : [];
           if (unseen(mode)) {
             await StartCall(page.mainFrame(), "call", method, ...args);
             await WaitFor(() => existsSync(garbage.marker));
             await page.close();
             page = await Open(s.Url(kSites.exact));
           } else {
             const result = await Call(page.mainFrame(), method, ...args);
             assert.ok(existsSync(garbage.marker), `${mode}: no garbage given`);
             assert.equal(result.code, code,
                          `${mode} ${method}: ${JSON.stringify(result)}`);
           }
           assert.ok(Served(await Call(page.mainFrame(), "GetMachineID")),
                     `the call after ${mode} ${method}`);
           await page.close();
         }
       } finally {
         s.InstallHost();
       }
     });

  it("never gives the next document of a frame the answer to the one that navigated away",
     async () => {
       await EndHost();
       const page = await Open(s.Url(kSites.exact));
       mayStart.add("navigated-away");
       // The first call waits for a host's start; the page leaves at once.
       await PostRaw(
           page.mainFrame(), "self", [ {
             id : 1,
             method : "ExecuteProcess",
             args : [ Fixture(s, "signed\\good.exe"), "navigated-away" ]
           } ]);
       await page.goto(s.Url(kSites.exact, "/page?next"));
       // The next document uses the same ID.
       await PostRaw(page.mainFrame(), "self",
                     [ {id : 1, method : "GetMachineID", args : []} ]);
       const [first] = await RawAnswers(page.mainFrame(), 1);
       assert.equal(JSON.parse(first.envelope).status, 0,
                    JSON.stringify(first));
       await PostRaw(page.mainFrame(), "self",
                     [ {id : 2, method : "GetMachineID", args : []} ]);
       const answers = await RawAnswers(page.mainFrame(), 2);
       assert.deepEqual(answers.map((a) => a.id), [ 1, 2 ], "no answer more");
       await page.close();
     });

  it("bounds a flooding page's calls with LIMIT_REACHED while another page is served",
     async () => {
       await EndHost();
       const flood = await Open(s.Url(kSites.exact));
       const other = await Open(s.Url(kSites.wildcard));
       const count = 3 * kPerDocumentLimit;
       await flood.evaluate((count) => {
         window.flood = [];
         for (let i = 0; i < count; i++)
           Palomir.GetMachineID().then(
               (envelope) => window.flood.push({envelope, at : Date.now()}),
               (e) => window.flood.push({code : e.code, at : Date.now()}));
       }, count);
       const otherAnswer = await Call(other.mainFrame(), "GetMachineID");
       const otherAt = Date.now();
       assert.ok(Served(otherAnswer), JSON.stringify(otherAnswer));
       const results =
           await (await flood.waitForFunction(
                      (count) => window.flood.length === count && window.flood,
                      {polling : 50, timeout : 0}, count))
               .jsonValue();
       const served = results.filter(Served);
       const refused = results.filter((r) => r.code === "LIMIT_REACHED");
       assert.equal(
           served.length + refused.length, count,
           JSON.stringify(results.filter((r) => !Served(r) && !r.code)));
       assert.ok(served.length >= kPerDocumentLimit, `${served.length} served`);
       assert.ok(refused.length > 0, "some refused");
       // The other page waited for no more than its turn.
       assert.ok(otherAt < Math.max(...served.map((r) => r.at)),
                 "the other page was served before the flood ended");
       assert.ok(Served(await Call(flood.mainFrame(), "GetMachineID")),
                 "the flooding page's next call");
       await flood.close();
       await other.close();
     });

  it("started nothing it was not asked to", async () => {
    const page = await Open(s.Url(kSites.exact));
    assert.equal(
        JSON.parse((await Call(page.mainFrame(), "ExecuteProcess",
                               Fixture(s, "signed\\good.exe"), "last-call"))
                       .envelope)
            .result,
        "TRUE");
    await WaitFor(
        () => s.Records().some((r) => r.commandLine.endsWith(" last-call")));
    await page.close();
    const started = s.Records().map(
        (r) => r.commandLine.slice(r.commandLine.lastIndexOf(" ") + 1));
    assert.deepEqual(
        started.filter((t) => t !== "last-call" && !mayStart.has(t)), []);
    assert.equal(new Set(started).size, started.length,
                 "each started once at most");
  });
});
