#!/usr/bin/env bash
# Command 1, the main job: builds the plug-in, loads it into the test browser and
# prints the answers of real calls, the 32-bit library in the 32-bit prefix and
# the 64-bit one in the 64-bit prefix; then installs it silently into the
# build's Wine prefix and calls the installed plug-in, found by its MIME type as
# the browser finds it. The install is removed again at the end. Last, the
# example page calls through today's browsers: Debian's Chromium and Firefox
# ESR with the extension, and the 64-bit native host under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/say-why.sh"
source "$root/scripts/wine-env.sh"
# Each Wine step sets its own variables; none of the caller's reaches them.
wine_env_clear
build=${BUILD_DIR:-$root/build}
step "the build failed"
bash "$root/scripts/build.sh" >/dev/null
cleanup() { for tree in "$build" "$build/x64"; do bash "$root/scripts/wine-session.sh" "$tree" stop; done; }
for tree in "$build" "$build/x64"; do
  step "Wine's session for $tree did not start"
  bash "$root/scripts/wine-session.sh" "$tree" start
done
step "the main job"

# The tree whose prefix and test browser run: the i686 one unless told.
tree=$build
run() { "$root/scripts/wine-run.sh" "$tree" "$@"; }
winpath() { run winepath -w "$1" 2>/dev/null | tr -d '\r'; }
dll=$(winpath "$build/bin/npPalomirFirefoxPlugin.dll")
nphost=$build/bin/nphost.exe
mime=application/palomir-firefox-plugin_10_16_0_0
signed=$(winpath "$build/fixtures/signed/good.exe")
unsigned=$(winpath "$build/fixtures/unsigned.exe")
record_unix=$build/main-job-record.txt
record=$(winpath "$record_unix")

# show LABEL ARGS...: one nphost run, its answer and exit status.
show() {
  local label=$1
  shift
  echo "\$ nphost $label"
  set +e
  PALOMIR_RECORD_FILE="$record" run "$nphost" "$@" 2>&1 | tr -d '\r' | sed 's/^/  /'
  local code=${PIPESTATUS[0]}
  set -e
  echo "  (exit $code)"
}

echo "== The plug-in, loaded from the build: $dll"
show "PLUGIN --info" "$dll" --info
show "PLUGIN GetMachineID" "$dll" GetMachineID
show "PLUGIN GetMachineID again" "$dll" GetMachineID
show "PLUGIN GetMachineID with arguments" "$dll" GetMachineID ignored arguments
rm -f "$record_unix"
show "PLUGIN ExecuteProcess SIGNED \"hello world\"" "$dll" ExecuteProcess "$signed" "hello world"
for _ in $(seq 1 40); do [ -s "$record_unix" ] && break; sleep 0.25; done
echo "  the started program recorded: $(tr -d '\r' <"$record_unix" 2>/dev/null | tail -n 1)"
show "PLUGIN ExecuteProcess UNSIGNED x" "$dll" ExecuteProcess "$unsigned" x
show "PLUGIN ExecuteProcess (one argument)" "$dll" ExecuteProcess "$signed"
show "PLUGIN getMachineID (wrong letter case)" "$dll" getMachineID
show "PLUGIN valueOf" "$dll" valueOf
show "PLUGIN --get anything" "$dll" --get anything
echo "-- Who may call: the page above is https://palomir.test; pages of other origins"
show "--origin https://shop.palomir.test PLUGIN GetMachineID" \
  --origin https://shop.palomir.test "$dll" GetMachineID
rm -f "$record_unix"
show "--origin https://evil.example PLUGIN ExecuteProcess SIGNED \"hello world\"" \
  --origin https://evil.example "$dll" ExecuteProcess "$signed" "hello world"
if [ -e "$record_unix" ]; then
  echo "  a program was started for a refused page"
else
  echo "  (nothing was started)"
fi
show "--origin https://evil.example PLUGIN GetMachineID" \
  --origin https://evil.example "$dll" GetMachineID
show "--origin https://palomir.test.evil.example PLUGIN GetMachineID" \
  --origin https://palomir.test.evil.example "$dll" GetMachineID
show "--origin null PLUGIN GetMachineID" --origin null "$dll" GetMachineID
show "--no-origin PLUGIN GetMachineID" --no-origin "$dll" GetMachineID
id32=$(run "$nphost" "$dll" GetMachineID | tr -d '\r')

echo
tree=$build/x64
nphost=$tree/bin/nphost.exe
dll64=$(winpath "$tree/bin/npPalomirFirefoxPlugin.dll")
signed64=$(winpath "$tree/fixtures/signed/good.exe")
echo "== The 64-bit plug-in, in the 64-bit test browser and prefix: $dll64"
show "PLUGIN --info" "$dll64" --info
show "PLUGIN GetMachineID" "$dll64" GetMachineID
id64=$(run "$nphost" "$dll64" GetMachineID | tr -d '\r')
if [ "$id64" = "$id32" ]; then
  echo "  (the same identifier as the 32-bit plug-in's)"
else
  echo "  (NOT the identifier of the 32-bit plug-in: $id32)"
fi
rm -f "$record_unix"
show "PLUGIN ExecuteProcess SIGNED64 \"hello world\"" "$dll64" ExecuteProcess "$signed64" "hello world"
for _ in $(seq 1 40); do [ -s "$record_unix" ] && break; sleep 0.25; done
echo "  the started program recorded: $(tr -d '\r' <"$record_unix" 2>/dev/null | tail -n 1)"
show "PLUGIN ExecuteProcess UNSIGNED x" "$dll64" ExecuteProcess "$unsigned" x
show "--origin https://evil.example PLUGIN GetMachineID" \
  --origin https://evil.example "$dll64" GetMachineID
tree=$build
nphost=$tree/bin/nphost.exe

echo
echo "== The installer, machine-wide and silent"
run "$build/bin/PalomirPluginSetup.exe" /S
run reg query 'HKLM\SOFTWARE\MozillaPlugins' /s 2>/dev/null | tr -d '\r' | sed 's/^/  /'
echo
echo "== The installed plug-in, found by its MIME type"
show "--mime $mime --info" --mime "$mime" --info
show "--mime $mime GetMachineID" --mime "$mime" GetMachineID

# Leave the prefix as it was, for the tests: the machine-wide install removed.
# The setup program keeps its entry in the 32-bit view (VIEW: /reg:32 on 64-bit
# Windows); with _?= its uninstaller runs in place and waits.
remove_install() {
  local location folder
  location=$(run reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\PalomirFirefoxPlugin' /v InstallLocation "$@" 2>/dev/null |
    tr -d '\r' | awk '$1 == "InstallLocation" { $1 = ""; $2 = ""; sub(/^  /, ""); print }')
  [ -n "$location" ] || return 0
  run "$location\\Uninstall.exe" /S /AllUsers "_?=$location"
  folder=$(run winepath -u "$location" 2>/dev/null | tr -d '\r')
  rm -f "$folder/Uninstall.exe"
  rmdir -p --ignore-fail-on-non-empty "$folder" 2>/dev/null || true
  echo
  echo "(the install was removed again)"
}
remove_install

echo
tree=$build/x64
echo "== The installer on 64-bit Windows (the 64-bit prefix): both DLLs, each for its kind of browser"
run "$build/bin/PalomirPluginSetup.exe" /S
for view in 32 64; do
  echo "  HKLM, $view-bit view:"
  run reg query 'HKLM\SOFTWARE\MozillaPlugins' /s "/reg:$view" 2>/dev/null | tr -d '\r' |
    grep -E '^HKEY.*version=[0-9.]*$|Path' | sed 's/^/    /'
done
nphost=$tree/bin/nphost.exe
show "(the 64-bit browser) --mime $mime GetMachineID" --mime "$mime" GetMachineID
nphost=$build/bin/nphost.exe
show "(the 32-bit browser) --mime $mime GetMachineID" --mime "$mime" GetMachineID
remove_install /reg:32

echo
echo "== A page calling through a real browser: the example page, the extension and the 64-bit native host"
step "the example page in Chromium and Firefox"
PALOMIR_BUILD_DIR="$build/x64" PALOMIR_SOURCE_DIR="$root" node "$root/tests/browser/demo.mjs"
