#!/usr/bin/env bash
# On 64-bit Windows (the x86_64 tree's 64-bit prefix) the product installs both
# DLLs: the 32-bit one for 32-bit browsers (32-bit Program Files, HKLM's 32-bit
# view) and the 64-bit one for 64-bit browsers (64-bit Program Files, HKLM's
# 64-bit view); per user, both in HKCU under key names of their own. Each test
# browser finds the DLL of its own kind through the registry and both answer
# alike; a reinstall and an upgrade leave one registration of each; the
# uninstaller, or the package's removal, leaves nothing behind. Today's
# browsers find the 64-bit host beside the 64-bit DLL, registered in this
# mode's root (HKLM's 64-bit view alone, machine-wide), and it answers as the
# 64-bit plug-in, with the 32-bit plug-in's identifier.
#   AllUsers, CurrentUser   the setup program in that mode, over an older one
#   Msi                     the x64 MSI package over an older one; beside it the
#                           x86 package of the same version and the machine-wide
#                           setup are refused; a page the machine policy adds
#                           (with the policy's lock); the x64 package into a
#                           folder of blanks and parentheses; the x86 package
#                           alone, which installs no host on 64-bit Windows
# Usage: installer-both-test.sh BUILD_DIR MODE I686_BUILD_DIR SETUP OLD_SETUP
#        MSI64 OLD_MSI64 MSI NPHOST SIGNING_DIR SIGNATUREREPORT REGISTERED_HOST_TESTS
set -euo pipefail
build=$1 mode=$2 x86=$3 setup=$4 old_setup=$5 msi64=$6 old_msi64=$7 msi=$8 nphost=$9
signing=${10} report=${11} registered_host_tests=${12}
# The Msi mode holds the machine policy's lock (CMakeLists.txt).
[ "$mode" != Msi ] || policy_lock=1
source "$(dirname "$0")/install-common.sh"
[ "$uninstall_view" = /reg:32 ] || fail "$build/wineprefix is no 64-bit prefix"

version=10.16.0.0
if [ "$mode" = CurrentUser ]; then root=HKCU; else root=HKLM; fi
plugins="$root\\SOFTWARE\\MozillaPlugins"
# Per kind (32, 64): the key name, the DLL the build made, the test browser.
key_name() { if [ "$1" = 64 ]; then echo "$plugin_id-x64,version=$2"; else echo "$plugin_id,version=$2"; fi; }
built_dll() { if [ "$1" = 64 ]; then echo "$build/bin/npPalomirFirefoxPlugin.dll"; else echo "$x86/bin/npPalomirFirefoxPlugin.dll"; fi; }
host_of() { if [ "$1" = 64 ]; then echo "$nphost"; else echo "$x86/bin/nphost.exe"; fi; }
# registration KIND VERSION: the key of that kind's DLL, in the view of its kind.
registration() { query "$plugins\\$(key_name "$1" "$2")" "/reg:$1"; }
msi_install() { run msiexec /i "$(windows_path "$1")" /qn "${@:2}"; }
product_code() { msiinfo export "$1" Property | awk '$1 == "ProductCode" { print $2 }' | tr -d '\r'; }

# install PACKAGE: the setup program in this mode, or the MSI package.
install() {
  if [ "$mode" = Msi ]; then msi_install "$1" || fail "$(basename "$1") did not install"; else run "$1" /S "/$mode"; fi
}

# expect_registered VERSION: one registration of each kind, of VERSION, whose
# Path is where its kind belongs and holds the build's signed DLL of that kind;
# its MIME type subkey; nothing of the other kind in each HKLM view.
expect_registered() {
  local kind reg path count keys
  for kind in 32 64; do
    reg=$(registration $kind "$1")
    [ "$(field "$reg" Version)" = "$1" ] || fail "no $kind-bit registration of $1: $(registrations $root /reg:$kind)"
    for v in Description ProductName; do
      [ "$(field "$reg" $v)" = "Palomir Plugin" ] || fail "the $kind-bit $v is not Palomir Plugin"
    done
    [ "$(field "$reg" Vendor)" = "Palomir Ltd." ] || fail "the $kind-bit Vendor is not Palomir Ltd."
    [ "$(field "$(query "$plugins\\$(key_name $kind "$1")\\MimeTypes\\$mime" "/reg:$kind")" Description)" = "Palomir Plugin" ] ||
      fail "no $kind-bit MimeTypes\\$mime subkey"
    path=$(field "$reg" Path)
    case "$root/$kind/$path" in
      HKLM/32/'C:\Program Files (x86)\Palomir\FirefoxPlugin\'"$1"'\npPalomirFirefoxPlugin.dll') ;;
      HKLM/64/'C:\Program Files\Palomir\FirefoxPlugin\'"$1"'\npPalomirFirefoxPlugin.dll') ;;
      HKCU/32/*'\Palomir\FirefoxPlugin\'"$1"'\npPalomirFirefoxPlugin.dll') ;;
      HKCU/64/*'\Palomir\FirefoxPlugin\'"$1"'\x64\npPalomirFirefoxPlugin.dll') ;;
      *) fail "the $kind-bit DLL is not where it belongs: $path" ;;
    esac
    [ "$root" = HKLM ] || case "$path" in *"Program Files"*) fail "a per-user DLL in Program Files: $path" ;; esac
    cmp -s "$(windows_to_unix "$path")" "$(built_dll $kind)" ||
      fail "the $kind-bit DLL at $path is not the build's signed $kind-bit DLL"
  done
  # One registration of each kind: HKCU holds both, each HKLM view its own.
  if [ "$root" = HKCU ]; then
    count=$(registrations HKCU | wc -l)
    [ "$count" = 2 ] || fail "HKCU holds $count registrations, not 2: $(registrations HKCU)"
  else
    for kind in 32 64; do
      keys=$(registrations HKLM /reg:$kind | sed 's/.*\\//')
      [ "$keys" = "$(key_name $kind "$1")" ] || fail "the $kind-bit view holds: $keys"
    done
  fi
}

# expect_both_browsers_run: each test browser finds the DLL of its own kind by
# the MIME type and gets the same identifier; the 32-bit one starts a program.
expect_both_browsers_run() {
  local id64 id32
  id64=$(run "$nphost" --mime "$mime" GetMachineID | tr -d '\r') || fail "the 64-bit browser: $id64"
  id32=$(run "$x86/bin/nphost.exe" --mime "$mime" GetMachineID | tr -d '\r') || fail "the 32-bit browser: $id32"
  echo "64-bit browser: $id64"
  echo "32-bit browser: $id32"
  [[ "$id64" =~ ^\{\"result\":\ \"[A-Z0-9+/]{86}\",\ \"status\":\ 0, ]] || fail "GetMachineID answered: $id64"
  [ "$id32" = "$id64" ] || fail "the two installed DLLs answer different identifiers"
  # The 64-bit browser's start of a signed program, as on a 32-bit prefix.
  expect_installed_plugin_runs "both-$mode"
  local nphost=$x86/bin/nphost.exe
  expect_installed_plugin_runs "both-$mode-32"
}

start_clean
before=
mkdir -p "$build/installer-test"

if [ "$mode" = Msi ]; then old=$old_msi64 new=$msi64; else old=$old_setup new=$setup; fi
echo "== an older version, then this one over it"
install "$old"
[ "$(field "$(registration 64 10.15.0.0)" Version)" = 10.15.0.0 ] || fail "the older version did not register its 64-bit DLL"
old_dll64=$(windows_to_unix "$(field "$(registration 64 10.15.0.0)" Path)")
old_dll32=$(windows_to_unix "$(field "$(registration 32 10.15.0.0)" Path)")
[ -f "$old_dll64" ] && [ -f "$old_dll32" ] || fail "the older DLLs are not where they are registered"
install "$new"
expect_registered $version
[ ! -e "$old_dll64" ] && [ ! -e "$old_dll32" ] || fail "an older DLL was left behind"
installed=$(footprint)
[ "$installed" != "$before" ] || fail "the footprint does not see the install"

echo "== the installed DLLs are the signed ones"
for kind in 32 64; do expect_signed "$(windows_to_unix "$(field "$(registration $kind $version)" Path)")"; done

echo "== installing again leaves one registration of each kind"
if [ "$mode" = Msi ]; then
  # The same package again is a maintenance run: nothing changes.
  msi_install "$new" || fail "the package did not run again"
else
  run "$new" /S "/$mode"
fi
expect_registered $version

echo "== each browser finds the DLL of its kind"
expect_both_browsers_run

echo "== today's browsers find the 64-bit host and start it as they do"
dll64=$(field "$(registration 64 $version)" Path)
expect_browsers_find $root "${dll64%\\*}\\PalomirNativeHost.exe"

if [ "$mode" = Msi ]; then
  echo "== beside the x64 package: the x86 package of this version and the machine-wide setup are refused"
  registered=$(footprint)
  if msi_install "$msi"; then fail "the x86 package installed beside the x64 one"; fi
  set +e
  run "$setup" /S /AllUsers
  status=$?
  set -e
  [ "$status" != 0 ] || fail "the machine-wide setup installed beside the x64 package"
  [ "$(footprint)" = "$registered" ] || fail "a refused install changed what is installed"
  echo "== an older package over this one is refused"
  if msi_install "$old_msi64"; then fail "the older package installed over the newer one"; fi
  expect_registered $version
  echo "== removal, as the list of installed programs runs it"
  run msiexec /x "$(product_code "$msi64")" /qn || fail "the package was not removed"
  expect_footprint "$before" "the removal"
  expect_browsers_find ""

  echo "== into a folder of the administrator's choice, blanks and parentheses in it"
  folder='C:\Palomir (test) & Co, x64'
  msi_install "$msi64" "INSTALLDIR64=$folder" || fail "the package did not install into $folder"
  expect_browsers_find HKLM "$folder\\PalomirNativeHost.exe"
  run msiexec /x "$(product_code "$msi64")" /qn || fail "the package was not removed"
  expect_footprint "$before" "the removal of the install into $folder"

  echo "== the x86 package alone: the 32-bit DLL, and no host, on 64-bit Windows"
  msi_install "$msi" || fail "the x86 package did not install"
  [ -n "$(field "$(registration 32 $version)" Path)" ] || fail "the x86 package did not register its DLL"
  expect_browsers_find ""
  [ -z "$(find "$drive_c" -iname PalomirNativeHost.exe)" ] || fail "the x86 package installed a host on 64-bit Windows"
  run msiexec /x "$(product_code "$msi")" /qn || fail "the x86 package was not removed"
else
  echo "== uninstall"
  setup_uninstall $root
fi
expect_footprint "$before" "the removal"
[ -n "$installed" ] || fail "the footprint saw nothing of the install"
for kind in 32 64; do
  if run "$(host_of $kind)" --mime "$mime" --info >/dev/null 2>&1; then
    fail "the $kind-bit browser still finds a plug-in"
  fi
done
echo "PASS: $mode"
