# What the install tests share: running programs of the build under Wine, reading
# the registry, the footprint of the product, and real calls of the installed
# plug-in and host, and the checks of signed files. Source it after setting
# build (the build tree), nphost, registered_host_tests (for
# expect_browsers_find), and for the checks of signed files signing and report.

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
run() { "$here/../../scripts/wine-run.sh" "$build" "$@"; }
fail() { echo "FAIL: $*" >&2; exit 1; }
source "$here/../signing/signed-file.sh"
source "$here/../../scripts/wine-env.sh"
prefix=$(wine_prefix "$build")
# The longest one program of a test may run: far beyond a loaded machine's
# worst, and still an end where one hangs.
wait_limit=600

# Every Wine process a test starts carries this mark in its environment, and so
# do the processes those start (the uninstaller's copy of itself). A test finds
# what it started, and what an earlier test left running, without touching the
# prefix's services or the programs of other tests running beside it.
export PALOMIR_INSTALLER_TEST="$$.$RANDOM$RANDOM"

# installer_processes ours|others: "PID COMMAND LINE" of each process in the
# prefix that this test started (ours) or an earlier one did (others); not the
# desktop or a first start's setup, which serve every program of the prefix.
installer_processes() {
  local environ mark pid line
  for environ in $(grep -l -s -z -x "WINEPREFIX=$prefix" /proc/[0-9]*/environ); do
    mark=$(tr '\0' '\n' 2>/dev/null <"$environ" | sed -n 's/^PALOMIR_INSTALLER_TEST=//p') || continue
    [ -n "$mark" ] || continue
    if [ "$mark" = "$PALOMIR_INSTALLER_TEST" ]; then [ "$1" = ours ]; else [ "$1" = others ]; fi || continue
    pid=${environ#/proc/}
    pid=${pid%/environ}
    line=$(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline") || continue
    case "$line" in *'\explorer.exe /desktop'* | *'\wineboot.exe'*) continue ;; esac
    echo "$pid $line"
  done
}

# end_processes ours|others: ends those processes, and waits until they are gone.
end_processes() {
  local pids deadline=$((SECONDS + wait_limit))
  pids=$(installer_processes "$1")
  [ -n "$pids" ] || return 0
  echo "ending what $( [ "$1" = ours ] && echo this test || echo an earlier test) left running:" >&2
  echo "$pids" >&2
  kill -KILL $(awk '{ print $1 }' <<<"$pids") 2>/dev/null || true
  while [ -n "$(installer_processes "$1")" ]; do
    [ $SECONDS -lt $deadline ] || fail "processes outlive SIGKILL: $(installer_processes "$1")"
    sleep 0.5
  done
}

# wait_for_uninstaller: the setup program's uninstaller copies itself to a
# temporary folder, starts the copy with _?=INSTALL_FOLDER and returns at once;
# the copy does the work. This waits for that process to end, however slow the
# machine, up to the limit.
wait_for_uninstaller() {
  local deadline=$((SECONDS + wait_limit))
  # Not `| grep -q`: its early exit fails the list with pipefail, and the wait.
  while [[ "$(installer_processes ours)" == *'_?='* ]]; do
    [ $SECONDS -lt $deadline ] || fail "the uninstaller still runs after $wait_limit s: $(installer_processes ours)"
    sleep 0.5
  done
}

mime=application/palomir-firefox-plugin_10_16_0_0
# Where today's browsers look the host up, under HKLM and HKCU, and the keys of
# theirs that an install makes when they are absent: Chrome, Edge, Firefox.
host_keys=('SOFTWARE\Google\Chrome\NativeMessagingHosts\com.palomir.plugin'
  'SOFTWARE\Microsoft\Edge\NativeMessagingHosts\com.palomir.plugin'
  'SOFTWARE\Mozilla\NativeMessagingHosts\com.palomir.plugin')
browser_keys=('SOFTWARE\Google' 'SOFTWARE\Microsoft\Edge' 'SOFTWARE\Mozilla')
plugin_id='@palomir.com/PalomirFirefoxPlugin'
drive_c="$build/wineprefix/drive_c"
uninstall_list='Software\Microsoft\Windows\CurrentVersion\Uninstall'

# reg.exe prints CRLF lines; this gives plain ones.
# Each reg.exe start costs a second or more here: read a key once, then its values.
query() { run reg query "$@" 2>/dev/null | tr -d '\r' || true; }
exists() { run reg query "$@" >/dev/null 2>&1; }
# field DUMP NAME: the data of value NAME in a `reg query KEY` dump.
field() { awk -v name="$2" '$1 == name && $2 ~ /^REG_/ { $1 = ""; $2 = ""; sub(/^  /, ""); print; exit }' <<<"$1"; }
value() { field "$(query "$1")" "$2"; }
# registrations ROOT [VIEW]: the product's keys under ROOT's MozillaPlugins.
registrations() { query "$1\\SOFTWARE\\MozillaPlugins" ${2:+"$2"} | grep -F "$plugin_id" || true; }
windows_to_unix() { run winepath -u "$1" 2>/dev/null | tr -d '\r'; }

# A 64-bit prefix (the x86_64 tree's) has two views of HKLM\SOFTWARE: both are
# the product's places, and reg.exe, as started here, reads the 32-bit one
# unless told. The setup program, a 32-bit program, keeps its entry in the list
# of installed programs in the 32-bit view; an x64 MSI package its own in the
# 64-bit view. A 32-bit prefix has one view.
views=("")
uninstall_view=
if grep -q '^#arch=win64' "$build/wineprefix/system.reg" 2>/dev/null; then
  views=(/reg:32 /reg:64)
  uninstall_view=/reg:32
fi

# What the product may leave, in every installer's places: its registrations,
# its entries in the lists of installed programs (the MSI's is named by its
# ProductCode, so values are searched too), the browsers' keys that the host's
# registrations live under (none in the tests' prefix but what an install
# makes, so every key and value there counts), the Windows Installer's records
# of products and components (keys named by packed GUIDs), cached packages,
# files.
footprint() {
  local r v k
  for r in HKLM HKCU; do
    for v in "${views[@]}"; do
      query "$r\\SOFTWARE\\MozillaPlugins" /s ${v:+"$v"} | grep -iF palomir || true
      query "$r\\$uninstall_list" /s ${v:+"$v"} | grep -iF palomir || true
      for k in "${browser_keys[@]}"; do
        # (reg.exe says on its standard output that a key is missing.)
        query "$r\\$k" /s ${v:+"$v"} | sed -n "/^HKEY\|^    /s|^|$v |p"
      done
    done
  done
  for v in "${views[@]}"; do
    query 'HKCR\Installer' /s ${v:+"$v"} | grep -E '\\[0-9A-F]{32}$' || true
    query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Installer' /s ${v:+"$v"} | grep -E '\\[0-9A-F]{32}$' || true
  done
  (cd "$drive_c" && find . -ipath '*palomir*' -o -ipath './windows/Installer/*' | sort)
}

# setup_uninstall ROOT: runs the setup program's uninstaller silently, as the
# list of installed programs names it under ROOT (HKLM or HKCU), and waits for
# it to end; then its entry and the DLLs it installed (the 64-bit one too, on
# 64-bit Windows) are gone.
setup_uninstall() {
  local key="$1\\$uninstall_list\\PalomirFirefoxPlugin" entry quiet uninstaller dll dll64= mode=AllUsers
  [ "$1" = HKCU ] && mode=CurrentUser
  entry=$(query "$key" ${uninstall_view:+"$uninstall_view"})
  quiet=$(field "$entry" QuietUninstallString)
  [ -n "$quiet" ] || fail "no QuietUninstallString under $key"
  uninstaller=${quiet%\"*}
  uninstaller=${uninstaller#\"}
  dll=$(windows_to_unix "$(field "$entry" InstallLocation)\\npPalomirFirefoxPlugin.dll")
  [ -z "$(field "$entry" InstallLocation64)" ] ||
    dll64=$(windows_to_unix "$(field "$entry" InstallLocation64)\\npPalomirFirefoxPlugin.dll")
  local started=$SECONDS
  run "$uninstaller" /S "/$mode"
  wait_for_uninstaller
  echo "the uninstaller ended after $((SECONDS - started)) s"
  ! exists "$key" ${uninstall_view:+"$uninstall_view"} || fail "the uninstaller ended and left $key"
  folders_removed "$dll" && folders_removed "$dll64" || fail "the uninstaller ended and left the folders of $dll $dll64"
}

# folders_removed DLL: the uninstaller removed the folders of this DLL: the
# version folder is gone, and each folder above it up to the vendor's is gone
# or still holds something else (it is removed only when empty, and last).
folders_removed() {
  local folder
  [ -n "$1" ] || return 0
  folder=$(dirname "$1")
  [ ! -e "$folder" ] || return 1
  for folder in "$(dirname "$folder")" "$(dirname "$(dirname "$folder")")"; do
    [ ! -d "$folder" ] || [ -n "$(ls -A "$folder")" ] || return 1
  done
}

# remove_every_install: whatever a failed test left installed, removed, so that
# the tests after it start from a clean prefix.
remove_every_install() {
  local root location folder code v mode key
  for root in HKLM HKCU; do
    location=$(field "$(query "$root\\$uninstall_list\\PalomirFirefoxPlugin" ${uninstall_view:+"$uninstall_view"})" InstallLocation)
    if [ -n "$location" ]; then
      # In the mode it was installed in: the uninstaller looks in that root alone.
      if [ "$root" = HKCU ]; then mode=CurrentUser; else mode=AllUsers; fi
      # With _?= the uninstaller runs in place and waits; its own file stays.
      # It must be the last argument and unquoted: Wine quotes one with blanks,
      # and the uninstaller then ignores it and copies itself away, as without
      # it. The folder's short name has no blanks.
      run "$location\\Uninstall.exe" /S "/$mode" "_?=$(run winepath -s "$location" 2>/dev/null | tr -d '\r')" >/dev/null 2>&1 || true
      wait_for_uninstaller
      folder=$(windows_to_unix "$location")
      rm -f "$folder/Uninstall.exe"
      rmdir -p --ignore-fail-on-non-empty "$folder" 2>/dev/null || true
    fi
  done
  for v in "${views[@]}"; do
    for code in $(query "HKLM\\$uninstall_list" /s ${v:+"$v"} | grep -o 'MsiExec.exe /X{[0-9A-F-]*}' | sort -u | grep -o '{.*}'); do
      if [ "$(field "$(query "HKLM\\$uninstall_list\\$code" ${v:+"$v"})" Publisher)" = "Palomir Ltd." ]; then
        run msiexec /x "$code" /qn >/dev/null 2>&1 || true
      fi
    done
  done
  # What no uninstaller removed (one stopped half way, or one whose own file is
  # gone): the product's keys and files, directly.
  for root in HKLM HKCU; do
    for v in "${views[@]}"; do
      for key in $(registrations $root $v) "$root\\$uninstall_list\\PalomirFirefoxPlugin"; do
        run reg delete "$key" /f ${v:+"$v"} >/dev/null 2>&1 || true
      done
      # The host's registrations; the browsers' keys above them go too when
      # nothing but empty keys is left, as only an install made them here.
      for key in "${host_keys[@]}"; do
        run reg delete "$root\\$key" /f ${v:+"$v"} >/dev/null 2>&1 || true
      done
      for key in "${browser_keys[@]}"; do
        if exists "$root\\$key" ${v:+"$v"} && ! query "$root\\$key" /s ${v:+"$v"} | grep -q '^    '; then
          run reg delete "$root\\$key" /f ${v:+"$v"} >/dev/null 2>&1 || true
        fi
      done
    done
  done
  find "$drive_c" -depth -ipath '*palomir*' -delete 2>/dev/null || true
}
# A test that fails ends what it started before it removes what it installed:
# an uninstaller still running would race the removal, and the next test.
clean_up_on_failure() {
  [ "$1" = 0 ] && return
  end_processes ours
  remove_every_install
}
trap 'clean_up_on_failure $?' EXIT

# start_clean: every test starts from a prefix without the product. What an
# earlier test left (one that CTest stopped at its time limit could not clean
# up) is ended and removed first, saying so; what cannot be removed fails the
# test here, not in a comparison at its end.
start_clean() {
  local left
  end_processes others
  left=$(footprint)
  [ -n "$left" ] || return 0
  echo "an earlier test left this installed; removing it:" >&2
  echo "$left" >&2
  remove_every_install
  left=$(footprint)
  [ -z "$left" ] || fail "the prefix holds the product and it cannot be removed: $left"
}

# expect_footprint BEFORE WHAT: the footprint is as it was before.
expect_footprint() {
  local after
  after=$(footprint)
  if [ "$1" != "$after" ]; then
    diff <(echo "$1") <(echo "$after") >&2 || true
    fail "$2 left something behind"
  fi
}

# expect_installed_plugin_runs LABEL: the plug-in found by its MIME type, as the
# browser finds it, answers a real identifier and starts a signed program.
expect_installed_plugin_runs() {
  local id answer record_unix record signed
  id=$(run "$nphost" --mime "$mime" GetMachineID | tr -d '\r')
  echo "$id"
  [[ "$id" =~ ^\{\"result\":\ \"[A-Z0-9+/]{86}\",\ \"status\":\ 0,\ \"description\":\ \"success\"\}$ ]] ||
    fail "GetMachineID through discovery answered: $id"

  record_unix="$build/installer-test/record-$1.txt"
  rm -f "$record_unix"
  record=$(windows_path "$record_unix")
  signed=$(windows_path "$build/fixtures/signed/good.exe")
  answer=$(PALOMIR_RECORD_FILE="$record" run "$nphost" --mime "$mime" ExecuteProcess "$signed" "installed run" | tr -d '\r')
  echo "$answer"
  [ "$answer" = '{"result": "TRUE", "status": 0, "description": "success"}' ] ||
    fail "ExecuteProcess through discovery answered: $answer"
  for _ in $(seq 1 60); do [ -s "$record_unix" ] && break; sleep 0.5; done
  grep -qF "installed run" "$record_unix" || fail "the signed program did not record its start"
}

# expect_browsers_find ROOTS [HOST]: Chrome, Edge and Firefox find the host in
# ROOTS ("HKLM", "HKCU", "HKCU HKLM" in the order they read them; "" for none)
# and nowhere else, its manifests name HOST (a Windows path) when given, and
# the host, started as each browser starts it, answers as the plug-in
# (registered_host_tests). The page the machine policy adds is tried where
# the test holds the policy's lock (policy_lock=1).
expect_browsers_find() {
  local filter='-*PolicyAdds*' out
  [ "${policy_lock:-0}" = 0 ] || filter='*'
  out=$(PALOMIR_REGISTERED="$1" PALOMIR_HOST_PATH="${2:-}" run "$registered_host_tests" "--gtest_filter=$filter" 2>&1 | tr -d '\r') ||
    fail "today's browsers and the host with \"$1\" registered: $out"
  grep -E '^\[ +OK +\]|finds:$|^HK|^nothing$|files;' <<<"$out" || true
}

# expect_installed_dll_is_built PATH: the DLL installed at the Windows PATH is the
# build's signed DLL, byte for byte.
expect_installed_dll_is_built() {
  cmp -s "$(windows_to_unix "$1")" "$build/bin/npPalomirFirefoxPlugin.dll" ||
    fail "the DLL installed at $1 is not the signed DLL of the build"
}
