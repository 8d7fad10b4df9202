// Debian's Chromium and Firefox ESR, headless, with the development extension
// installed, under a HOME of the run's own: their profiles, the NSS databases
// that trust the run's CA and the native host's manifest all live there, and
// nothing reaches the real user's home.
import {mkdirSync, writeFileSync} from "node:fs";
import {join} from "node:path";
import puppeteer from "puppeteer-core";

import {TrustInNssDb} from "./certificates.mjs";

export const kHostName = "com.palomir.plugin";
const kExecutables = {
  chromium : "/usr/lib/chromium/chromium",
  firefox : "/usr/lib/firefox-esr/firefox-esr",
};

// Where each browser reads the host's manifest, and how the manifest names
// the extensions that may start the host.
function HostManifestPlace(kind, home) {
  return kind === "chromium" ? join(home, "chromium", "NativeMessagingHosts")
                             : join(home, ".mozilla", "native-messaging-hosts");
}

// Writes the host's manifest where KIND reads it, pointing at PROGRAM; with
// program null, removes nothing and writes nothing (the host is missing).
export function InstallHostManifest(kind, home, program, ids) {
  const place = HostManifestPlace(kind, home);
  mkdirSync(place, {recursive : true});
  const manifest = {
    name : kHostName,
    description : "Palomir native host (tests)",
    path : program,
    type : "stdio",
    ...(kind === "chromium"
            ? {allowed_origins : [ `chrome-extension://${ids.chromium}/` ]}
            : {allowed_extensions : [ ids.firefox ]}),
  };
  writeFileSync(join(place, `${kHostName}.json`),
                JSON.stringify(manifest, null, 2));
}

// Launches KIND with the extension in EXTENSION_DIR, sites through the proxy
// on PROXY_PORT, and CA trusted; answers the puppeteer browser.
export async function LaunchBrowser(kind, {home, extensionDir, proxyPort, ca}) {
  const env = {...process.env, HOME : home};
  let browser;
  if (kind === "chromium") {
    const profile = join(home, "chromium");
    TrustInNssDb(join(home, ".pki", "nssdb"), ca);
    browser = await puppeteer.launch({
      browser : "chrome",
      executablePath : kExecutables.chromium,
      headless : true,
      timeout : 0,
      pipe : true,
      enableExtensions : true,
      userDataDir : profile,
      env,
      args : [
        ...(process.getuid() === 0 ? [ "--no-sandbox" ] : []),
        "--enable-unsafe-extension-debugging",
        `--proxy-server=http://127.0.0.1:${proxyPort}`,
      ],
    });
  } else {
    const profile = join(home, "firefox");
    TrustInNssDb(profile, ca);
    browser = await puppeteer.launch({
      browser : "firefox",
      executablePath : kExecutables.firefox,
      headless : true,
      timeout : 0,
      userDataDir : profile,
      env,
      extraPrefsFirefox : {
        "network.proxy.type" : 1,
        "network.proxy.http" : "127.0.0.1",
        "network.proxy.http_port" : proxyPort,
        "network.proxy.ssl" : "127.0.0.1",
        "network.proxy.ssl_port" : proxyPort,
        "network.proxy.no_proxies_on" : "",
        // Whole milliseconds would hide what the benchmark measures.
        "privacy.reduceTimerPrecision" : false,
      },
    });
  }
  await browser.installExtension(extensionDir);
  return browser;
}
