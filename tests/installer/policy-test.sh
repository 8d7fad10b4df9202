#!/usr/bin/env bash
# The machine policy from the installers: the MSI packages' ALLOWEDORIGINS and
# the setup program's /AllowedOrigins= write the multi-string AllowedOrigins
# under HKLM\SOFTWARE\Policies\Palomir\Plugin, in the view the plug-ins read
# (the 64-bit one in a 64-bit prefix), entry for entry; an upgrade writes what
# it is given; removal takes it away and leaves the policy keys as they were;
# a value an administrator set is never touched by an install or a removal
# without the list, and an install with the list replaces it, never adds to
# it; the setup program's uninstaller removes only the policy keys its install
# made. A list cannot reach other registry data, and where a list
# cannot be written (per user; the x86 package on 64-bit Windows; a command
# line too long to read whole) the install is refused.
# Usage: policy-test.sh BUILD_DIR SETUP OLD_SETUP MSI OLD_MSI [X86_MSI]
#   In a 64-bit prefix MSI and OLD_MSI are the x64 packages, and X86_MSI the x86
#   package, which refuses the list there.
set -euo pipefail
build=$1 setup=$2 old_setup=$3 msi=$4 old_msi=$5 x86_msi=${6:-}
source "$(dirname "$0")/install-common.sh"

vendor_policy='HKLM\SOFTWARE\Policies\Palomir'
policy="$vendor_policy\\Plugin"
view=
[ -z "$uninstall_view" ] || view=/reg:64
[ -z "$x86_msi" ] || [ -n "$view" ] || fail "X86_MSI is for a 64-bit prefix"

# msi_run PACKAGE [PROPERTY=VALUE...]: a silent per-machine install.
msi_run() { run msiexec /i "$(windows_path "$1")" /qn "${@:2}"; }
product_code() { msiinfo export "$1" Property | awk '$1 == "ProductCode" { print $2 }' | tr -d '\r'; }
policy_tree() { query "$vendor_policy" /s ${view:+"$view"}; }

# policy_entries: the entries of AllowedOrigins, one a line, read from its bytes
# in the plug-ins' view; "no value" without one. Anything but a multi-string of
# non-empty entries, ended by an empty one, fails.
policy_entries() {
  local file="$build/installer-test/policy.reg"
  rm -f "$file"
  if ! run reg export "$policy" "$(windows_path "$file")" /y ${view:+"$view"} >/dev/null 2>&1; then
    echo "no value"
    return
  fi
  python3 - "$file" <<'EOF'
import re, sys
text = open(sys.argv[1], encoding='utf-16').read().replace('\\\n', '')
found = re.search(r'^"AllowedOrigins"=(.*)$', text, re.M)
if not found:
    print('no value')
    sys.exit()
data = found.group(1).strip()
if not data.startswith('hex(7):'):
    sys.exit(f'AllowedOrigins is no multi-string: {data}')
raw = bytes(int(b, 16) for b in data[7:].replace(' ', '').split(',') if b)
strings = raw.decode('utf-16-le').split('\0')
if len(strings) < 3 or strings[-2:] != ['', ''] or '' in strings[:-2]:
    sys.exit(f'AllowedOrigins is no list of entries: {strings!r}')
print('\n'.join(strings[:-2]))
EOF
}

# expect_policy WHAT ENTRY...: AllowedOrigins holds exactly these entries
# ("no value": none at all).
expect_policy() {
  local what=$1 actual expected
  shift
  actual=$(policy_entries) || fail "$what: $actual"
  expected=$(printf '%s\n' "$@")
  [ "$actual" = "$expected" ] || fail "$what: AllowedOrigins holds [$(echo $actual)], not [$(echo $expected)]"
}

# A failed run removes the policy it left too, then what is installed.
remove_policy() { run reg delete "$vendor_policy" /f ${view:+"$view"} >/dev/null 2>&1 || true; }
trap 'status=$?; [ $status = 0 ] || remove_policy; clean_up_on_failure $status' EXIT
start_clean

mkdir -p "$build/installer-test"
remove_policy
before=$(footprint)
expect_policy "before any install" "no value"
tree_before=$(policy_tree)

if [ -n "$x86_msi" ]; then
  echo "== the x86 package refuses the list on 64-bit Windows"
  if msi_run "$x86_msi" ALLOWEDORIGINS=https://a.example; then fail "the x86 package installed with the list"; fi
  expect_footprint "$before" "the refused x86 package"
  expect_policy "the refused x86 package" "no value"
fi

echo "== the MSI package: an older one with a list, this one over it with another"
msi_run "$old_msi" "ALLOWEDORIGINS=https://a.example;https://*.b.example" || fail "the older package did not install"
expect_policy "the older package" https://a.example 'https://*.b.example'
# Blanks around entries and empty entries go; an entry holding what Windows
# Installer's formatted text reads ([~] would split it, [Property] expand) is
# left out whole.
msi_run "$msi" "ALLOWEDORIGINS= https://c.example ;;https://x.example[~]https://evil.example;[ProgramFilesFolder];{x};https://*.d.example:8443;" ||
  fail "the package did not install over the older one"
expect_policy "the upgrade" https://c.example 'https://*.d.example:8443'
echo "== its removal takes the policy away"
run msiexec /x "$(product_code "$msi")" /qn || fail "the package was not removed"
expect_policy "the removal" "no value"
[ "$(policy_tree)" = "$tree_before" ] || fail "the removal left policy keys: $(policy_tree)"
expect_footprint "$before" "the MSI removal"

echo "== without the list, an administrator's value is left alone"
run reg add "$policy" /v AllowedOrigins /t REG_MULTI_SZ /d 'https://admin.example\0https://*.admin.example' /f ${view:+"$view"} >/dev/null
msi_run "$msi" || fail "the package did not install without the list"
expect_policy "an install without the list" https://admin.example 'https://*.admin.example'
run msiexec /x "$(product_code "$msi")" /qn || fail "the package was not removed"
expect_policy "a removal of an install without the list" https://admin.example 'https://*.admin.example'
echo "== with the list, the package's entries replace that value; they are never added to it"
msi_run "$msi" "ALLOWEDORIGINS=https://c.example;https://*.d.example" || fail "the package did not install with the list"
expect_policy "an install with the list over an administrator's value" https://c.example 'https://*.d.example'
run msiexec /x "$(product_code "$msi")" /qn || fail "the package was not removed"
remove_policy

echo "== the setup program: an older one with a list, this one over it without"
run "$old_setup" /S "/AllowedOrigins=https://a.example;https://*.b.example" || fail "the older setup failed"
expect_policy "the older setup" https://a.example 'https://*.b.example'
run "$setup" /S || fail "the setup failed over the older one"
expect_policy "an upgrade without the list" "no value"
echo "== installed again, with blanks in the list (the option quoted whole)"
run "$setup" /S "/AllowedOrigins= https://c.example;; https://*.d.example:8443 " || fail "the setup failed with the list"
expect_policy "the setup with blanks in the list" https://c.example 'https://*.d.example:8443'
echo "== the uninstaller takes the policy away"
setup_uninstall HKLM
expect_policy "the uninstaller" "no value"
[ "$(policy_tree)" = "$tree_before" ] || fail "the uninstaller left policy keys: $(policy_tree)"

echo "== an administrator's policy key stays after the uninstaller: one with another value, one empty"
for kind in "with another value" empty; do
  if [ "$kind" = empty ]; then
    # Wine's reg add gives a new key a default value: the empty key loses it.
    run reg add "$policy" /f ${view:+"$view"} >/dev/null
    run reg delete "$policy" /ve /f ${view:+"$view"} >/dev/null
  else
    run reg add "$policy" /v Other /t REG_SZ /d kept /f ${view:+"$view"} >/dev/null
  fi
  run "$setup" /S "/AllowedOrigins=https://c.example" || fail "the setup failed with the list"
  expect_policy "the setup over an administrator's key $kind" https://c.example
  setup_uninstall HKLM
  expect_policy "the uninstaller, beside an administrator's key $kind" "no value"
  exists "$policy" ${view:+"$view"} || fail "the uninstaller removed an administrator's key $kind"
  [ "$kind" = empty ] || [ "$(field "$(query "$policy" ${view:+"$view"})" Other)" = kept ] ||
    fail "the uninstaller took the other value of an administrator's key"
  remove_policy
done

# expect_setup_refused WHAT ARG...: the setup program exits with 2 and
# installs nothing.
expect_setup_refused() {
  local what=$1 status
  shift
  set +e
  run "$setup" /S "$@"
  status=$?
  set -e
  [ "$status" = 2 ] || fail "$what exited with $status, not 2"
  expect_footprint "$before" "$what"
  expect_policy "$what" "no value"
}

echo "== a per-user install refuses the list, and installs nothing"
expect_setup_refused "a per-user install with the list" /CurrentUser "/AllowedOrigins=https://a.example"

echo "== a command line too long for the setup program to read whole is refused"
# Its end would be cut off, and a cut entry can name another site.
long=https://a.example
while [ ${#long} -lt 1100 ]; do long="$long;https://a.example"; done
expect_setup_refused "a list too long" "/AllowedOrigins=$long;https://b.example.com"
echo "PASS"
