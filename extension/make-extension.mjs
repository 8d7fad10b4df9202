// Lays out the extension for one route from the one source: the scripts, and
// the manifest from its template with the version, the Chromium key (a public
// key, which fixes the extension's ID where the browser installs it from
// outside a store) and the Firefox add-on ID. A store that assigns the ID
// itself gets no key; a package for Chromium browsers alone gets no gecko ID.
//
// Usage: node make-extension.mjs OUT_DIR --version V [--key BASE64] [--gecko-id
// ID] Prints the Chromium extension ID that the key gives, when one is given.
import {createHash} from "node:crypto";
import {copyFileSync, mkdirSync, readFileSync, writeFileSync} from "node:fs";
import {dirname, join} from "node:path";
import {fileURLToPath} from "node:url";

const source = dirname(fileURLToPath(import.meta.url));
export const kScripts = [ "background.js", "requests.js", "content.js" ];

// Chromium's ID of a key: the first 128 bits of the SHA-256 of the key's DER
// bytes, each hex digit written as a letter from a to p.
export function ChromiumId(keyBase64) {
  const digest = createHash("sha256")
                     .update(Buffer.from(keyBase64, "base64"))
                     .digest("hex");
  return [...digest.slice(0, 32) ]
      .map((d) => String.fromCharCode(97 + parseInt(d, 16)))
      .join("");
}

export function DevelopmentKey() {
  return readFileSync(join(source, "development-key.txt"), "utf8").trim();
}

// A version Chromium accepts: one to four numbers of at most 65535, no
// leading zeros.
function CheckVersion(version) {
  const parts = String(version).split(".");
  if (parts.length > 4 || !parts.every((p) => /^(0|[1-9][0-9]{0,4})$/.test(p) &&
                                              Number(p) <= 65535))
    throw new Error(`not an extension version: ${version}`);
}

export function MakeExtension(out, {version, key, geckoId}) {
  CheckVersion(version);
  const manifest =
      JSON.parse(readFileSync(join(source, "manifest.template.json"), "utf8"));
  manifest.version = version;
  if (key) {
    if (!/^[A-Za-z0-9+/]+=*$/.test(key))
      throw new Error("the key is not base64");
    manifest.key = key;
  } else {
    delete manifest.key;
  }
  if (geckoId)
    manifest.browser_specific_settings.gecko.id = geckoId;
  else
    delete manifest.browser_specific_settings;
  mkdirSync(out, {recursive : true});
  for (const file of kScripts)
    copyFileSync(join(source, file), join(out, file));
  writeFileSync(join(out, "manifest.json"),
                JSON.stringify(manifest, null, 2) + "\n");
  return key ? ChromiumId(key) : null;
}

function Main(argv) {
  const options = {};
  const rest = [];
  for (let i = 0; i < argv.length; i++) {
    const name = {
      "--version" : "version",
      "--key" : "key",
      "--gecko-id" : "geckoId"
    }[argv[i]];
    if (name && i + 1 < argv.length)
      options[name] = argv[++i];
    else
      rest.push(argv[i]);
  }
  if (rest.length !== 1 || !options.version)
    throw new Error(
        "usage: make-extension.mjs OUT_DIR --version V [--key BASE64] [--gecko-id ID]");
  const id = MakeExtension(rest[0], options);
  if (id)
    console.log(id);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  try {
    Main(process.argv.slice(2));
  } catch (e) {
    console.error(`make-extension.mjs: ${e.message}`);
    process.exit(1);
  }
}
