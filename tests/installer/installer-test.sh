#!/usr/bin/env bash
# Installs the plug-in silently into the tests' Wine prefix in one mode, finds it
# through the registry as the browser does, makes real calls, reinstalls and
# upgrades, uninstalls, and checks that nothing it wrote is left behind. The DLL
# and the uninstaller it installs are the signed ones. The host for today's
# browsers comes with it: each browser finds it in this mode's root alone, and
# it answers as the plug-in; after the uninstaller no browser finds one.
# Usage: installer-test.sh BUILD_DIR AllUsers|CurrentUser SETUP OLD_SETUP NPHOST SIGNING_DIR SIGNATUREREPORT REGISTERED_HOST_TESTS
set -euo pipefail
build=$1 mode=$2 setup=$3 old_setup=$4 nphost=$5 signing=$6 report=$7 registered_host_tests=$8
source "$(dirname "$0")/install-common.sh"

if [ "$mode" = AllUsers ]; then root=HKLM; else root=HKCU; fi
plugins="$root\\SOFTWARE\\MozillaPlugins"
uninstall="$root\\$uninstall_list\\PalomirFirefoxPlugin"

start_clean
before=
mkdir -p "$build/installer-test"

echo "== an older version, then this one over it"
run "$old_setup" /S "/$mode"
old_key="$plugins\\$plugin_id,version=10.15.0.0"
[ "$(value "$old_key" Version)" = 10.15.0.0 ] || fail "the older version did not register"
old_path=$(value "$old_key" Path)
[ -f "$(windows_to_unix "$old_path")" ] || fail "the older DLL is not at $old_path"

run "$setup" /S "/$mode"
key="$plugins\\$plugin_id,version=10.16.0.0"
[ "$(registrations $root | wc -l)" = 1 ] || fail "the upgrade left $(registrations $root | wc -l) registrations"
reg=$(query "$key")
[ "$(field "$reg" Version)" = 10.16.0.0 ] || fail "Version was not updated"
path=$(field "$reg" Path)
[ "$path" != "$old_path" ] || fail "Path was not updated"
[ -f "$(windows_to_unix "$path")" ] || fail "the DLL is not at $path"
[ ! -e "$(windows_to_unix "$old_path")" ] || fail "the older DLL was left at $old_path"
for v in Description ProductName Vendor; do
  [ -n "$(field "$reg" $v)" ] || fail "no $v value"
done
[ "$(field "$reg" Vendor)" = "Palomir Ltd." ] || fail "Vendor is not Palomir Ltd."
[ -n "$(value "$key\\MimeTypes\\$mime" Description)" ] || fail "no MimeTypes\\$mime subkey"
case "$mode" in
  AllUsers) case "$path" in *"Program Files"*) ;; *) fail "machine-wide DLL outside Program Files: $path" ;; esac ;;
  CurrentUser) case "$path" in *"Program Files"*) fail "per-user DLL in Program Files: $path" ;; esac ;;
esac
entry=$(query "$uninstall")
[ "$(field "$entry" Publisher)" = "Palomir Ltd." ] || fail "no publisher in the list of programs"
[ "$(field "$entry" DisplayVersion)" = 10.16.0.0 ] || fail "no version in the list of programs"
[ -n "$(field "$entry" UninstallString)" ] || fail "no uninstall command in the list of programs"

installed=$(footprint)
[ "$installed" != "$before" ] || fail "the footprint does not see the install"

echo "== the installed DLL and uninstaller are the signed ones"
expect_installed_dll_is_built "$path"
expect_signed "$(windows_to_unix "$path")"
quiet=$(field "$entry" QuietUninstallString)
[ -n "$quiet" ] || fail "no QuietUninstallString"
uninstaller=${quiet%\"*}
uninstaller=${uninstaller#\"}
expect_signed "$(windows_to_unix "$uninstaller")"

echo "== installing twice leaves one registration"
run "$setup" /S "/$mode"
[ "$(registrations $root | wc -l)" = 1 ] || fail "a reinstall left $(registrations $root | wc -l) registrations"
[ "$(value "$key" Path)" = "$path" ] || fail "a reinstall moved the DLL"

echo "== the installed plug-in, found by its MIME type"
expect_installed_plugin_runs "$mode"

echo "== the host, found and started as Chrome, Edge and Firefox do"
expect_browsers_find $root "${path%\\*}\\PalomirNativeHost.exe"

echo "== uninstall"
setup_uninstall $root
expect_footprint "$before" "the uninstaller"
[ -z "$(registrations $root)" ] || fail "a registration is left"
[ -n "$installed" ] || fail "the footprint saw nothing of the install"
expect_browsers_find ""

echo "== manifests that cannot be written: the host is not registered, and the setup says so"
# A folder where the Chromium manifest goes stands for a file that cannot be
# written; a key naming no manifest would hide another install's.
blocker="$(windows_to_unix "${path%\\*}")/com.palomir.plugin.chromium.json"
mkdir -p "$blocker"
set +e
run "$setup" /S "/$mode"
status=$?
set -e
rmdir "$blocker"
[ "$status" = 2 ] || fail "the setup exited with $status, not 2, without its manifests"
expect_browsers_find ""
setup_uninstall $root
expect_footprint "$before" "the uninstaller after the manifests failed"

echo "== discovery without an installed plug-in"
if run "$nphost" --mime "$mime" GetMachineID >/dev/null 2>"$build/installer-test/nomime-$mode.txt"; then
  fail "discovery found a plug-in after uninstall"
fi
grep -q "no installed plug-in declares $mime" "$build/installer-test/nomime-$mode.txt" || fail "no clear message without a plug-in"
echo "PASS: $mode"
