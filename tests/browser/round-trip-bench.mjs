// The round trip of a call in a real browser, against the same call made to
// the host directly: the first call (which starts the host under Wine), then
// later ones, for GetMachineID (the host's work dominates) and for a refused
// page (the host does almost nothing, so what the page library, the content
// script, the background and the browser's pipes add shows). Prints figures;
// judges nothing.
//
// Usage (PALOMIR_BROWSER, PALOMIR_BUILD_DIR, PALOMIR_SOURCE_DIR as for the
// tests): node round-trip-bench.mjs [LATER_CALLS]
import {spawn} from "node:child_process";
import {join} from "node:path";
import {performance} from "node:perf_hooks";

import {
  kDevelopmentIds,
  kSites,
  StartSession,
  WaitFor
} from "./lib/session.mjs";

const kLater = Number(process.argv[2] || 200);

function Summary(times) {
  const sorted = [...times ].sort((a, b) => a - b);
  const at = (q) =>
      sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return {median : at(0.5), p10 : at(0.1), p90 : at(0.9)};
}

const Ms = (t) => `${t.toFixed(2)} ms`;

// In the page: COUNT calls one after another, the time of each.
function PageTimes(page, count) {
  return page.evaluate(async (count) => {
    const times = [];
    for (let i = 0; i < count; i++) {
      const start = performance.now();
      await Palomir.GetMachineID();
      times.push(performance.now() - start);
    }
    return times;
  }, count);
}

// The host started from its wrapper as Chromium starts it, and sent frames
// directly, as the browser would send them for a page of ORIGIN.
function StartDirectHost(wrapper, origin) {
  const host =
      spawn(wrapper, [ `chrome-extension://${kDevelopmentIds.chromium}/` ],
            {stdio : [ "pipe", "pipe", "ignore" ]});
  let buffered = Buffer.alloc(0);
  let waiting = null;
  host.stdout.on("data", (chunk) => {
    buffered = Buffer.concat([ buffered, chunk ]);
    if (buffered.length >= 4 &&
        buffered.length >= 4 + buffered.readUInt32LE(0)) {
      const length = buffered.readUInt32LE(0);
      const message =
          JSON.parse(buffered.subarray(4, 4 + length).toString("utf8"));
      buffered = buffered.subarray(4 + length);
      waiting(message);
    }
  });
  let id = 0;
  const Ask = () => new Promise((resolve) => {
    waiting = resolve;
    const body = Buffer.from(JSON.stringify(
        {id : id++, origin, method : "GetMachineID", args : []}));
    const length = Buffer.alloc(4);
    length.writeUInt32LE(body.length);
    host.stdin.write(Buffer.concat([ length, body ]));
  });
  return {
    Ask,
    async Times(count) {
      const times = [];
      for (let i = 0; i < count; i++) {
        const start = performance.now();
        await Ask();
        times.push(performance.now() - start);
      }
      return times;
    },
    Stop() {
      host.stdin.end();
      return new Promise((resolve) => host.on("exit", resolve));
    },
  };
}

// The first call each way, each starting its host; then the later calls in
// rounds that take turns, so that a load that comes and goes on a shared
// machine weighs on both alike.
async function Measure(session, name, count) {
  await WaitFor(() => session.HostProcesses().length === 0);
  const page = await session.Open(session.Url(name));
  const [browserFirst] = await PageTimes(page, 1);
  const start = performance.now();
  const direct =
      StartDirectHost(join(session.dir, "palomir-host.sh"), `https://${name}`);
  await direct.Ask();
  const directFirst = performance.now() - start;
  const rounds = 10;
  const browserLater = [], directLater = [];
  for (let round = 0; round < rounds; round++) {
    const share = Math.ceil(count / rounds);
    browserLater.push(...await PageTimes(page, share));
    directLater.push(...await direct.Times(share));
  }
  await direct.Stop();
  await page.close();
  return {
    browser : {first : browserFirst, later : Summary(browserLater)},
    direct : {first : directFirst, later : Summary(directLater)},
  };
}

const session = await StartSession();
try {
  console.log(`Round trip of GetMachineID, ${session.kind}, host of ${
      session.build}, ${kLater} later calls`);
  for (const [label, name] of [[ "allowed page", kSites.exact ],
                               [ "refused page", kSites.refused ]]) {
    const {browser, direct} = await Measure(session, name, kLater);
    const part = browser.later.median - direct.later.median;
    console.log(`${label} (https://${name}):`);
    console.log(`  first call   through the browser ${
        Ms(browser.first)}, to the host directly ${Ms(direct.first)}`);
    console.log(`  later calls  through the browser ${
                    Ms(browser.later.median)} (p10 ${Ms(browser.later.p10)}, ` +
                `p90 ${Ms(browser.later.p90)}), to the host directly ${
                    Ms(direct.later.median)} ` +
                `(p10 ${Ms(direct.later.p10)}, p90 ${Ms(direct.later.p90)})`);
    console.log(`  the extension's part of a later call: ${
        Ms(part)} (median against median)`);
  }
} finally {
  await session.Close();
}
