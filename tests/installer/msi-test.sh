#!/usr/bin/env bash
# The MSI package as a deployment tool runs it, silently and per-machine: an
# older version, then this one over it (a major upgrade), the installed plug-in
# found and called as the browser finds it, an older package refused over a
# newer one, and removal through the list of installed programs leaving nothing
# behind. The DLL it installs is the signed one. On 32-bit Windows the x64
# package, when given, is refused and leaves nothing. The 32-bit host for
# today's browsers comes with it (HKLM), also into a folder the property
# INSTALLDIR names, blanks, parentheses and an ampersand in it, which cmd.exe
# must not split when Chrome starts the host through it.
# Usage: msi-test.sh BUILD_DIR MSI OLD_MSI NPHOST SIGNING_DIR SIGNATUREREPORT REGISTERED_HOST_TESTS [MSI64]
set -euo pipefail
build=$1 msi=$2 old_msi=$3 nphost=$4 signing=$5 report=$6 registered_host_tests=$7 msi64=${8:-}
source "$(dirname "$0")/install-common.sh"
# It holds the machine policy's lock (CMakeLists.txt).
policy_lock=1
plugins='HKLM\SOFTWARE\MozillaPlugins'
# msi_install PACKAGE: a silent per-machine install; msiexec's exit status.
msi_install() { run msiexec /i "$(windows_path "$1")" /qn "${@:2}"; }
product_code() { msiinfo export "$1" Property | awk '$1 == "ProductCode" { print $2 }' | tr -d '\r'; }

start_clean
before=
mkdir -p "$build/installer-test"

if [ -n "$msi64" ]; then
  echo "== the x64 package on 32-bit Windows: refused"
  if msi_install "$msi64"; then fail "the x64 package installed on 32-bit Windows"; fi
  expect_footprint "$before" "the refused x64 package"
fi

echo "== an older package, then this one over it"
msi_install "$old_msi" || fail "the older package did not install"
old_key="$plugins\\$plugin_id,version=10.15.0.0"
[ "$(value "$old_key" Version)" = 10.15.0.0 ] || fail "the older package did not register"
old_path=$(value "$old_key" Path)
[ -f "$(windows_to_unix "$old_path")" ] || fail "the older DLL is not at $old_path"

msi_install "$msi" || fail "the package did not install over the older one"
key="$plugins\\$plugin_id,version=10.16.0.0"
[ "$(registrations HKLM | wc -l)" = 1 ] || fail "the upgrade left $(registrations HKLM | wc -l) registrations"
reg=$(query "$key")
[ "$(field "$reg" Version)" = 10.16.0.0 ] || fail "Version was not updated"
path=$(field "$reg" Path)
[ "$path" = 'C:\Program Files\Palomir\FirefoxPlugin\10.16.0.0\npPalomirFirefoxPlugin.dll' ] ||
  fail "the DLL is not where the machine-wide setup puts it: $path"
[ ! -e "$(windows_to_unix "$old_path")" ] || fail "the older DLL was left at $old_path"
for v in Description ProductName; do
  [ "$(field "$reg" $v)" = "Palomir Plugin" ] || fail "$v is not Palomir Plugin"
done
[ "$(field "$reg" Vendor)" = "Palomir Ltd." ] || fail "Vendor is not Palomir Ltd."
[ "$(value "$key\\MimeTypes\\$mime" Description)" = "Palomir Plugin" ] || fail "no MimeTypes\\$mime subkey"
[ -z "$(registrations HKCU)" ] || fail "a per-machine package registered for the user"

code=$(product_code "$msi")
[ "$code" != "$(product_code "$old_msi")" ] || fail "two versions share a ProductCode"
entry=$(query "HKLM\\$uninstall_list\\$code")
[ "$(field "$entry" DisplayName)" = "Palomir Plugin" ] || fail "no entry $code in the list of programs"
[ "$(field "$entry" Publisher)" = "Palomir Ltd." ] || fail "no publisher in the list of programs"
[ "$(field "$entry" DisplayVersion)" = 10.16.0.0 ] || fail "no version in the list of programs"
[ "$(field "$entry" NoModify)" = 0x1 ] && [ "$(field "$entry" NoRepair)" = 0x1 ] ||
  fail "the list of programs offers more than removal"
[ -z "$(query "HKLM\\$uninstall_list" /s | grep -F "DisplayVersion" | grep -F 10.15.0.0)" ] ||
  fail "the older package is still in the list of programs"

echo "== the installed DLL is the signed one"
expect_installed_dll_is_built "$path"
expect_signed "$(windows_to_unix "$path")"

echo "== the installed plug-in, found by its MIME type"
expect_installed_plugin_runs msi

echo "== the host, found and started as Chrome, Edge and Firefox do"
expect_browsers_find HKLM 'C:\Program Files\Palomir\FirefoxPlugin\10.16.0.0\PalomirNativeHost.exe'

echo "== an older package over this one is refused"
if msi_install "$old_msi"; then fail "the older package installed over the newer one"; fi
[ "$(registrations HKLM)" = "$(registrations HKLM | grep -F 10.16.0.0)" ] || fail "the refused downgrade changed the registration"
[ "$(value "$key" Path)" = "$path" ] || fail "the refused downgrade moved the DLL"

echo "== removal, as the list of installed programs runs it"
run msiexec /x "$code" /qn || fail "the package was not removed"
expect_footprint "$before" "the MSI removal"
expect_browsers_find ""

echo "== into a folder of the administrator's choice, blanks and parentheses in it"
folder='C:\Palomir (test) & Co, x86'
msi_install "$msi" "INSTALLDIR=$folder" || fail "the package did not install into $folder"
expect_browsers_find HKLM "$folder\\PalomirNativeHost.exe"
run msiexec /x "$code" /qn || fail "the package was not removed"
expect_footprint "$before" "the removal of the install into $folder"
echo "PASS"
