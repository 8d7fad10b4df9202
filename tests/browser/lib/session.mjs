// One browser with the extension and the real host of one build tree, for one
// test file: the test sites and their CA, a HOME of the run's own, the host's
// wrapper and manifest, and the folder where started programs record
// themselves. Everything is made under a temporary folder and removed again.
//
// From the environment (CTest sets them): PALOMIR_BROWSER (chromium or
// firefox), PALOMIR_BUILD_DIR (the build tree whose host runs),
// PALOMIR_SOURCE_DIR (the sources).
import {mkdirSync, mkdtempSync, rmSync} from "node:fs";
import {tmpdir} from "node:os";
import {join} from "node:path";
import {setTimeout as Sleep} from "node:timers/promises";

import {
  DevelopmentKey,
  MakeExtension
} from "../../../extension/make-extension.mjs";

import {InstallHostManifest, LaunchBrowser} from "./browsers.mjs";
import {MakeCertificates} from "./certificates.mjs";
import {HostProcesses, MakeHostWrapper, Records, WindowsPath} from "./host.mjs";
import {StartSites} from "./server.mjs";

// The test sites: the development list's exact name and its wildcard (one
// and two labels deep), a name the tests add by machine policy, and names
// that no list has.
export const kSites = Object.freeze({
  exact : "palomir.test",
  wildcard : "shop.palomir.test",
  deepWildcard : "a.b.palomir.test",
  policy : "policy-added.example",
  refused : "evil.example",
  lookalike : "palomir.test.evil.example",
});

export const kDevelopmentIds = Object.freeze({
  chromium : "pdkflckjknakbpcbfegelioffgmblbig",
  firefox : "extension@palomir.test",
});

// Waits until CHECK answers something true, polling; no time limit of its
// own (CTest's timeout ends a test that hangs).
export async function WaitFor(check, pause = 50) {
  for (;;) {
    const value = await check();
    if (value)
      return value;
    await Sleep(pause);
  }
}

export function Settings() {
  const kind = process.env.PALOMIR_BROWSER;
  const build = process.env.PALOMIR_BUILD_DIR;
  const root = process.env.PALOMIR_SOURCE_DIR;
  if (!["chromium", "firefox"].includes(kind) || !build || !root)
    throw new Error(
        "set PALOMIR_BROWSER (chromium|firefox), PALOMIR_BUILD_DIR and PALOMIR_SOURCE_DIR");
  return {kind, build, root};
}

export async function StartSession({withHost = true} = {}) {
  const {kind, build, root} = Settings();
  const dir = mkdtempSync(join(tmpdir(), `palomir-${kind}-`));
  const home = join(dir, "home");
  const recordFolder = join(dir, "records");
  mkdirSync(recordFolder, {recursive : true});
  const names = Object.values(kSites);
  const certificates = MakeCertificates(dir, names);
  const sites = await StartSites(
      {names, certificates, examples : join(root, "examples")});
  const extensionDir = join(dir, "extension");
  const id = MakeExtension(extensionDir, {
    version : "10.16.0.0",
    key : DevelopmentKey(),
    geckoId : kDevelopmentIds.firefox
  });
  if (id !== kDevelopmentIds.chromium)
    throw new Error(
        `the development key gives ${id}, not ${kDevelopmentIds.chromium}`);
  const mark = `${process.pid}.${Date.now()}`;
  const wrapper = MakeHostWrapper(dir, {root, build, recordFolder, mark});
  const session = {
    kind,
    build,
    root,
    dir,
    home,
    recordFolder,
    mark,
    wrapper,
    // Registers the real host, or PROGRAM in its place.
    InstallHost : (program = wrapper) =>
        InstallHostManifest(kind, home, program, kDevelopmentIds),
    HostProcesses : (options) => HostProcesses(mark, options),
    Records : () => Records(recordFolder),
    Url : (name, path = "/page") => `https://${name}${path}`,
    // A new tab at URL. Nothing in it waits by the clock: on a loaded
    // machine a page may take long, and CTest's limit ends one that hangs.
    async Open(url) {
      const page = await session.browser.newPage();
      page.setDefaultTimeout(0);
      await page.goto(url);
      return page;
    },
  };
  if (withHost)
    session.InstallHost();
  try {
    session.browser = await LaunchBrowser(
        kind,
        {home, extensionDir, proxyPort : sites.port, ca : certificates.ca});
  } catch (e) {
    await sites.close();
    throw e;
  }
  session.Close = async () => {
    await session.browser.close();
    await sites.close();
    // The host sees its input close when the browser goes; wait for it to go
    // too, so that nothing of the run outlives it.
    await WaitFor(() => HostProcesses(mark).length === 0);
    rmSync(dir, {recursive : true, force : true});
  };
  return session;
}

// A fixture program of the tree, as the host (under Wine) names it.
export function Fixture(session, name) {
  return WindowsPath(join(session.build, "fixtures", name));
}
