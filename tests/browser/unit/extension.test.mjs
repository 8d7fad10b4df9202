// The extension as laid out for each route: the development key gives the
// development ID, the manifest keeps what the browsers' checks rely on, and
// nothing lets another extension or a web page message the background
// directly.
import assert from "node:assert/strict";
import {mkdtempSync, readFileSync, rmSync} from "node:fs";
import {tmpdir} from "node:os";
import {join} from "node:path";
import {describe, it} from "node:test";

import {
  ChromiumId,
  DevelopmentKey,
  kScripts,
  MakeExtension
} from "../../../extension/make-extension.mjs";

function Laid(options) {
  const dir = mkdtempSync(join(tmpdir(), "palomir-extension-"));
  try {
    MakeExtension(dir, options);
    const manifest =
        JSON.parse(readFileSync(join(dir, "manifest.json"), "utf8"));
    const scripts = Object.fromEntries(
        kScripts.map((f) => [f, readFileSync(join(dir, f), "utf8")]));
    return {manifest, scripts};
  } finally {
    rmSync(dir, {recursive : true, force : true});
  }
}

describe("the extension's layout", () => {
  it("gives the development key its fixed Chromium ID", () => {
    assert.equal(ChromiumId(DevelopmentKey()),
                 "pdkflckjknakbpcbfegelioffgmblbig");
  });

  it("keeps the manifest's checks on every route", () => {
    const routes = [
      // [options, key in manifest, gecko ID]
      [
        {
          version : "10.16.0.0",
          key : DevelopmentKey(),
          geckoId : "extension@palomir.test"
        },
        true, "extension@palomir.test"
      ],
      [ {version : "10.16.0.0"}, false, undefined ],
      [
        {version : "1.2", geckoId : "palomir@vendor.example"}, false,
        "palomir@vendor.example"
      ],
    ];
    for (const [options, hasKey, geckoId] of routes) {
      const {manifest, scripts} = Laid(options);
      assert.equal(manifest.manifest_version, 3);
      assert.equal(manifest.version, options.version);
      assert.equal("key" in manifest, hasKey);
      assert.equal(manifest.browser_specific_settings?.gecko.id, geckoId);
      if (geckoId)
        assert.equal(
            manifest.browser_specific_settings.gecko.strict_min_version,
            "126.0");
      assert.deepEqual(manifest.permissions, [ "nativeMessaging" ]);
      assert.equal(manifest.externally_connectable, undefined);
      const [content] = manifest.content_scripts;
      assert.deepEqual([ content.matches, content.all_frames ],
                       [ [ "https://*/*" ], true ]);
      for (const [file, text] of Object.entries(scripts))
        assert.ok(!/onMessageExternal|onConnectExternal/.test(text), file);
      assert.ok(!/sender\.url|\.postMessage\([^)]*"\*"\)/.test(
          scripts["background.js"] + scripts["content.js"]));
    }
  });

  it("refuses a version Chromium would refuse and a key that is not base64",
     () => {
       for (const version of ["", "1.2.3.4.5", "01.2", "65536", "1.x"])
         assert.throws(() => Laid({version}), /not an extension version/,
                       version);
       assert.throws(() => Laid({version : "1", key : "not base64!"}),
                     /not base64/);
     });
});
