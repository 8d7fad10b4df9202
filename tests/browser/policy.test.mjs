// A site that an administrator adds by machine policy, in a real browser: the
// content script runs on every https page, so the extension needs to know no
// list; the host reads the policy from the prefix's registry on each call and
// serves the page, then refuses it once the value is gone. Writes the policy:
// CTest runs it under the lock origin_policy, as every test that does.
import assert from "node:assert/strict";
import {after, before, describe, it} from "node:test";

import {PluginAnswer, RemovePolicy, WritePolicy} from "./lib/host.mjs";
import {Call} from "./lib/page.mjs";
import {
  Fixture,
  kSites,
  Settings,
  StartSession,
  WaitFor
} from "./lib/session.mjs";

describe(
    `the extension in ${
        process.env.PALOMIR_BROWSER}, a site added by machine policy`,
    () => {
      const {root, build} = Settings();
      const origin = `https://${kSites.policy}`;
      let s;

      before(async () => {
        WritePolicy(root, build, [ "https://other.test", origin ]);
        s = await StartSession();
      });
      after(async () => {
        RemovePolicy(root, build);
        await s?.Close();
      });

      it("is served as the plug-in serves it, and what it starts starts",
         async () => {
           const page = await s.Open(s.Url(kSites.policy));
           const plugin = PluginAnswer(root, build, origin, "GetMachineID");
           assert.equal(JSON.parse(plugin).status, 0, plugin);
           assert.deepEqual(await Call(page.mainFrame(), "GetMachineID"),
                            {envelope : plugin});
           const path = Fixture(s, "signed\\good.exe");
           assert.equal(
               JSON.parse((await Call(page.mainFrame(), "ExecuteProcess", path,
                                      "policy-added"))
                              .envelope)
                   .result,
               "TRUE");
           const record = await WaitFor(
               () => s.Records().find(
                   (r) => r.commandLine.endsWith(" policy-added")));
           assert.equal(record.commandLine, `${path} policy-added`);

           RemovePolicy(root, build);
           assert.equal(
               (await Call(page.mainFrame(), "GetMachineID")).envelope,
               '{"result": "", "status": 1510, "description": "Insufficient Permissions for action"}');
           await page.close();
         });
    });
