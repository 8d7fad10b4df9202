#!/usr/bin/env bash
# nphost --mime finds the plug-in as a browser of its own kind does, on 64-bit
# Windows: the 64-bit browser reads HKLM's 64-bit view, the 32-bit one the
# 32-bit view (Wow6432Node); both read the one HKCU, and each skips, saying
# why, a library of the other machine.
# Usage: discovery-both-test.sh X64_BUILD_DIR I686_BUILD_DIR
set -euo pipefail
x64=$1 x86=$2
here=$(cd "$(dirname "$0")" && pwd)
run() { "$here/../../scripts/wine-run.sh" "$x64" "$@"; }
fail() { echo "FAIL: $*" >&2; exit 1; }
win() { local path=${1//\//\\}; printf 'Z:%s' "$path"; }
mime=application/palomir-firefox-plugin_10_16_0_0
out="$x64/discovery-both"
mkdir -p "$out"
host() { if [ "$1" = 64 ]; then echo "$x64/bin/nphost.exe"; else echo "$x86/bin/nphost.exe"; fi; }
dll64=$(win "$x64/bin/npPalomirFirefoxPlugin.dll")
dll32=$(win "$x86/bin/npPalomirFirefoxPlugin.dll")

# register ROOT VIEW NAME DLL, unregister ROOT VIEW NAME (VIEW: 32 or 64)
register() { run reg add "$1\\SOFTWARE\\MozillaPlugins\\$3" /v Path /d "$4" /f "/reg:$2" >/dev/null; }
unregister() { run reg delete "$1\\SOFTWARE\\MozillaPlugins\\$3" /f "/reg:$2" >/dev/null 2>&1 || true; }
cleanup() {
  for view in 32 64; do
    for name in @test/a-x64 @test/b-x86; do
      unregister HKCU $view $name
      unregister HKLM $view $name
    done
  done
}
trap cleanup EXIT
cleanup

# finds KIND: the host of that kind finds an installed plug-in and it answers.
finds() {
  local answer
  answer=$(run "$(host "$1")" --mime "$mime" GetMachineID 2>"$out/stderr" | tr -d '\r') ||
    fail "the $1-bit browser found no plug-in: $(cat "$out/stderr")"
  [[ "$answer" == '{"result": "'*'", "status": 0, "description": "success"}' ]] ||
    fail "the $1-bit browser's plug-in answered: $answer"
}
# refuses KIND TEXT...: the host of that kind finds none (exit 4), saying each
# TEXT; NOT:TEXT must not be said.
refuses() {
  local kind=$1 code
  shift
  set +e
  run "$(host "$kind")" --mime "$mime" --info >"$out/stdout" 2>"$out/stderr"
  code=$?
  set -e
  [ "$code" = 4 ] || fail "the $kind-bit browser: exit $code, not 4: $(cat "$out/stdout" "$out/stderr")"
  for text in "$@"; do
    case "$text" in
      NOT:*) ! grep -qF -- "${text#NOT:}" "$out/stderr" || fail "the $kind-bit browser saw \"${text#NOT:}\": $(cat "$out/stderr")" ;;
      *) grep -qF -- "$text" "$out/stderr" || fail "no \"$text\" from the $kind-bit browser: $(cat "$out/stderr")" ;;
    esac
  done
}

echo "== HKCU, one view for both: each browser skips the other's library"
register HKCU 64 @test/b-x86 "$dll32"
finds 32
refuses 64 "@test/b-x86: $dll32 is a library for x86 (32-bit), not for this x64 (64-bit) browser"
unregister HKCU 64 @test/b-x86
register HKCU 64 @test/a-x64 "$dll64"
finds 64
refuses 32 "@test/a-x64: $dll64 is a library for x64 (64-bit), not for this x86 (32-bit) browser"
# Both registered: the other's, listed first, is passed over.
register HKCU 64 @test/b-x86 "$dll32"
finds 64
finds 32
unregister HKCU 64 @test/a-x64
unregister HKCU 64 @test/b-x86

echo "== HKLM: each browser reads the view of its own kind"
register HKLM 64 @test/a-x64 "$dll64"
finds 64
refuses 32 "NOT:@test/a-x64" "no installed plug-in declares $mime"
register HKLM 32 @test/b-x86 "$dll32"
finds 32
unregister HKLM 64 @test/a-x64
refuses 64 "NOT:@test/b-x86" "no installed plug-in declares $mime"
echo PASS
