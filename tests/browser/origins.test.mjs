// Who is served, in a real browser with the extension and the real host:
// pages of the built list's origins get exactly the plug-in's answers, and
// what they start really starts; refused origins, sandboxed frames and
// messages posted across frames are served under no Palomir origin. Each case
// is judged by the page's answer and by what really started: every program
// started leaves a record, and the last case checks that exactly the expected
// ones are there.
import assert from "node:assert/strict";
import {after, before, describe, it} from "node:test";

import {PluginAnswer} from "./lib/host.mjs";
import {
  Call,
  FrameOf,
  PostRaw,
  RawAnswers,
  Result,
  StartCall
} from "./lib/page.mjs";
import {Fixture, kSites, StartSession, WaitFor} from "./lib/session.mjs";

const kRefusedMachineId =
    '{"result": "", "status": 1510, "description": "Insufficient Permissions for action"}';
const kRefusedExecute =
    '{"result": "FALSE", "status": 1510, "description": "Insufficient Permissions for action"}';

describe(`the extension in ${process.env.PALOMIR_BROWSER}, by origin`, () => {
  let s;
  const expectedStarts =
      new Set();              // argument texts of programs that must start
  const mayStart = new Set(); // and of those that may or may not

  before(async () => { s = await StartSession(); });
  after(async () => { await s?.Close(); });

  const Open = (url) => s.Open(url);

  async function WaitForStart(token) {
    const record = await WaitFor(
        () => s.Records().find((r) => r.commandLine.endsWith(` ${token}`)));
    expectedStarts.add(token);
    return record;
  }

  it("answers pages of the built list, exact and wildcard, as the plug-in does",
     async () => {
       const plugin = PluginAnswer(s.root, s.build, `https://${kSites.exact}`,
                                   "GetMachineID");
       assert.equal(JSON.parse(plugin).status, 0, plugin);
       for (const name
                of [kSites.exact, kSites.wildcard, kSites.deepWildcard]) {
         const page = await Open(s.Url(name));
         assert.deepEqual(await Call(page.mainFrame(), "GetMachineID"),
                          {envelope : plugin}, name);
         await page.close();
       }
     });

  it("starts a signed program with its arguments and refuses forged ones, as the plug-in does",
     async () => {
       const page = await Open(s.Url(kSites.exact));
       const cases = [
         // [fixture, started]
         [ "signed\\good.exe", true ],
         [ "signed\\twin-first.exe", false ],
         [ "signed\\changed-after-signing.exe", false ],
         [ "unsigned.exe", false ],
       ];
       for (const [fixture, started] of cases) {
         const path = Fixture(s, fixture);
         const token = `started-${fixture.replace(/\W/g, "-")}`;
         const answer =
             await Call(page.mainFrame(), "ExecuteProcess", path, token);
         const plugin = PluginAnswer(s.root, s.build, `https://${kSites.exact}`,
                                     "ExecuteProcess", path, token);
         assert.deepEqual(answer, {envelope : plugin}, fixture);
         assert.equal(JSON.parse(plugin).result, started ? "TRUE" : "FALSE",
                      fixture);
         if (started) {
           const record = await WaitForStart(token);
           assert.equal(record.commandLine, `${path} ${token}`);
           assert.equal(record.program.toLowerCase(), path.toLowerCase());
         }
       }
       await page.close();
     });

  it("refuses other origins with the plug-in's 1510 envelopes, whatever the arguments",
     async () => {
       for (const name of [kSites.refused, kSites.lookalike]) {
         const page = await Open(s.Url(name));
         const frame = page.mainFrame();
         assert.deepEqual(await Call(frame, "GetMachineID"),
                          {envelope : kRefusedMachineId}, name);
         assert.deepEqual(await Call(frame, "ExecuteProcess",
                                     Fixture(s, "signed\\good.exe"),
                                     `refused-${name}`),
                          {envelope : kRefusedExecute}, name);
         assert.deepEqual(await Call(frame, "ExecuteProcess"),
                          {envelope : kRefusedExecute}, name);
         await page.close();
       }
       assert.equal(PluginAnswer(s.root, s.build, `https://${kSites.refused}`,
                                 "GetMachineID"),
                    kRefusedMachineId);
     });

  it("judges a cross-origin frame by the frame's own origin", async () => {
    const refusedInAllowed =
        await Open(s.Url(kSites.exact, `/page?frame=${s.Url(kSites.refused)}`));
    const frame = FrameOf(refusedInAllowed, `https://${kSites.refused}/`);
    assert.deepEqual(await Call(frame, "GetMachineID"),
                     {envelope : kRefusedMachineId});
    assert.deepEqual(await Call(frame, "ExecuteProcess",
                                Fixture(s, "signed\\good.exe"),
                                "refused-in-allowed"),
                     {envelope : kRefusedExecute});
    await refusedInAllowed.close();

    const allowedInRefused = await Open(
        s.Url(kSites.refused, `/page?frame=${s.Url(kSites.wildcard)}`));
    const allowed = FrameOf(allowedInRefused, `https://${kSites.wildcard}/`);
    assert.equal(
        JSON.parse((await Call(allowed, "GetMachineID")).envelope).status, 0);
    await allowedInRefused.close();
  });

  it("refuses a sandboxed frame of an allowed site, whose URL still names the site",
     async () => {
       const page = await Open(
           s.Url(kSites.exact, `/page?sandboxed=${s.Url(kSites.exact)}`));
       const sandboxed = page.frames().find((f) => f !== page.mainFrame());
       assert.equal(await sandboxed.evaluate(() => window.origin), "null");
       // The library answers as the plug-in does; past it, the extension and
       // the host refuse a raw request too (nothing starts: see the last case).
       assert.deepEqual(await Call(sandboxed, "GetMachineID"),
                        {envelope : kRefusedMachineId});
       assert.deepEqual(await Call(sandboxed, "ExecuteProcess", "x", "y"),
                        {envelope : kRefusedExecute});
       await PostRaw(
           sandboxed, "self", [ {
             id : 1,
             method : "ExecuteProcess",
             args : [ Fixture(s, "signed\\good.exe"), "sandboxed-raw" ]
           } ]);
       // Its parent is served all the same.
       assert.equal(
           JSON.parse((await Call(page.mainFrame(), "GetMachineID")).envelope)
               .status,
           0);
       await page.close();
     });

  it("serves no message that another window posts, in either direction",
     async () => {
       const good = Fixture(s, "signed\\good.exe");
       // A refused frame posts requests into its Palomir parent, and answers
       // forged for the parent's pending call.
       const page = await Open(
           s.Url(kSites.exact, `/page?frame=${s.Url(kSites.refused)}`));
       const child = FrameOf(page, `https://${kSites.refused}/`);
       await StartCall(page.mainFrame(), "pending", "GetMachineID");
       await PostRaw(child, "parent", [
         {
           id : 1,
           method : "ExecuteProcess",
           args : [ good, "child-posts-to-parent" ]
         },
         {id : 2, method : "GetMachineID", args : []}
       ]);
       await child.evaluate(() => {
         for (let id = 0; id < 20; id++)
           window.parent.postMessage(
               {palomir : "answer", id, envelope : "forged"}, "*");
       });
       const pending = await Result(page.mainFrame(), "pending");
       assert.equal(JSON.parse(pending.envelope).status, 0,
                    "the parent's own answer, not the forged one");
       await page.close();

       // A hostile page frames a Palomir page and posts into it.
       const framer = await Open(
           s.Url(kSites.refused, `/page?frame=${s.Url(kSites.exact)}`));
       await PostRaw(framer.mainFrame(), 0, [ {
                       id : 1,
                       method : "ExecuteProcess",
                       args : [ good, "framer-posts-to-frame" ]
                     } ]);
       // The framed page's own call is its own: served.
       const framed = FrameOf(framer, `https://${kSites.exact}/`);
       assert.equal(
           JSON.parse((await Call(framed, "GetMachineID")).envelope).status, 0);
       const seen = await framer.mainFrame().evaluate(() => window.palomirRaw);
       assert.deepEqual(seen, [], "the framer receives no answer");
       await framer.close();
     });

  it("gives frames that use the same IDs at once each its own answers",
     async () => {
       const page = await Open(
           s.Url(kSites.exact, `/page?frame=${s.Url(kSites.wildcard)}&frame=${
                                   s.Url(kSites.refused)}`));
       const frames = [
         // [frame, method, args, the envelope each of its answers must be]
         [
           page.mainFrame(), "ExecuteProcess",
           [ Fixture(s, "unsigned.exe"), "x" ],
           PluginAnswer(s.root, s.build, `https://${kSites.exact}`,
                        "ExecuteProcess", Fixture(s, "unsigned.exe"), "x")
         ],
         [
           FrameOf(page, `https://${kSites.wildcard}/`), "GetMachineID", [],
           PluginAnswer(s.root, s.build, `https://${kSites.wildcard}`,
                        "GetMachineID")
         ],
         [
           FrameOf(page, `https://${kSites.refused}/`), "GetMachineID", [],
           kRefusedMachineId
         ],
       ];
       const ids = [ 1, 2, "3", 4 ];
       await Promise.all(frames.map(
           ([ frame, method, args ]) =>
               PostRaw(frame, "self", ids.map((id) => ({id, method, args})))));
       for (const [frame, , , envelope] of frames) {
         const answers = await RawAnswers(frame, ids.length);
         assert.deepEqual(answers.map((a) => a.id).sort(), [...ids ].sort());
         for (const answer of answers)
           assert.deepEqual(answer, {id : answer.id, envelope, own : true});
       }
       // A last call through each frame: nobody got an answer more.
       await Promise.all(frames.map(
           ([ frame ]) =>
               PostRaw(frame, "self",
                       [ {id : "last", method : "GetMachineID", args : []} ])));
       for (const [frame] of frames)
         assert.equal((await RawAnswers(frame, ids.length + 1)).length,
                      ids.length + 1);
       await page.close();
     });

  it("started exactly the programs that allowed pages asked for", async () => {
    // The host serves calls one at a time, in order: once this last one has
    // started, every earlier call has been decided.
    const page = await Open(s.Url(kSites.exact));
    const last = "last-call";
    assert.equal(JSON.parse((await Call(page.mainFrame(), "ExecuteProcess",
                                        Fixture(s, "signed\\good.exe"), last))
                                .envelope)
                     .result,
                 "TRUE");
    await WaitForStart(last);
    await page.close();
    const started = s.Records().map(
        (r) => r.commandLine.slice(r.commandLine.lastIndexOf(" ") + 1));
    const unexpected = started.filter((token) => !expectedStarts.has(token) &&
                                                 !mayStart.has(token));
    assert.deepEqual(unexpected, [], "started for a page that may not call");
    assert.deepEqual(started.filter((t) => expectedStarts.has(t)).sort(),
                     [...expectedStarts ].sort(),
                     "each allowed start exactly once");
  });
});
