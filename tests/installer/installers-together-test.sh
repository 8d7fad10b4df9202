#!/usr/bin/env bash
# The setup program and the MSI package on one machine. Both write the same
# machine-wide registration, so the MSI and the machine-wide setup refuse to
# install beside each other, whichever came first, and the first keeps working.
# A per-user setup install has a registration of its own: it may stand beside
# the MSI's, and removing it leaves the MSI's working. So for the host: today's
# browsers read HKCU first, so the user's own install is found first while it
# is there, and once it is removed, nothing of it hides the machine's.
# Usage: installers-together-test.sh BUILD_DIR SETUP MSI NPHOST REGISTERED_HOST_TESTS
set -euo pipefail
build=$1 setup=$2 msi=$3 nphost=$4 registered_host_tests=$5
source "$(dirname "$0")/install-common.sh"
machine='HKLM\SOFTWARE\MozillaPlugins'
msi_windows=$(windows_path "$msi")

start_clean
before=
mkdir -p "$build/installer-test"

echo "== the setup program for all users first: the MSI package refuses"
run "$setup" /S /AllUsers
machine_registration=$(query "$machine" /s)
[ -n "$(registrations HKLM)" ] || fail "the setup program did not register"
if run msiexec /i "$msi_windows" /qn; then fail "the MSI package installed beside the machine-wide setup"; fi
[ "$(query "$machine" /s)" = "$machine_registration" ] || fail "the refused MSI package changed the registration"
[ -z "$(query "HKLM\\$uninstall_list" /s | grep -F MsiExec)" ] || fail "the refused MSI package is in the list of programs"
expect_installed_plugin_runs setup-first
setup_uninstall HKLM
expect_footprint "$before" "the setup program after a refused MSI"

echo "== the MSI package first: the setup program refuses for all users"
run msiexec /i "$msi_windows" /qn || fail "the MSI package did not install"
machine_registration=$(query "$machine" /s)
set +e
run "$setup" /S /AllUsers
status=$?
set -e
[ "$status" != 0 ] || fail "the machine-wide setup installed beside the MSI package"
[ "$(query "$machine" /s)" = "$machine_registration" ] || fail "the refused setup changed the registration"
! exists "HKLM\\$uninstall_list\\PalomirFirefoxPlugin" || fail "the refused setup is in the list of programs"

echo "== a per-user setup install beside the MSI package, and its removal"
run "$setup" /S /CurrentUser
[ -n "$(registrations HKCU)" ] || fail "the per-user setup did not register"
expect_browsers_find "HKCU HKLM"
setup_uninstall HKCU
[ "$(query "$machine" /s)" = "$machine_registration" ] || fail "removing the per-user install changed the machine's registration"
expect_installed_plugin_runs msi-after-per-user
expect_browsers_find HKLM 'C:\Program Files\Palomir\FirefoxPlugin\10.16.0.0\PalomirNativeHost.exe'

run msiexec /x "$msi_windows" /qn || fail "the MSI package was not removed"
expect_footprint "$before" "the MSI package beside the setup program"
echo "PASS"
