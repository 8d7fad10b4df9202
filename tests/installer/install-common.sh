# What the install tests share: running programs of the build under Wine, reading
# the registry, the footprint of the product, and real calls of the installed
# plug-in, and the checks of signed files. Source it after setting build (the
# build tree), nphost, and for the checks of signed files signing and report.

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
run() { "$here/../../scripts/wine-run.sh" "$build" "$@"; }
fail() { echo "FAIL: $*" >&2; exit 1; }
source "$here/../signing/signed-file.sh"

mime=application/palomir-firefox-plugin_10_16_0_0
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
# ProductCode, so values are searched too), the Windows Installer's records of
# products and components (keys named by packed GUIDs), cached packages, files.
footprint() {
  local r v
  for r in HKLM HKCU; do
    for v in "${views[@]}"; do
      query "$r\\SOFTWARE\\MozillaPlugins" /s ${v:+"$v"} | grep -iF palomir || true
      query "$r\\$uninstall_list" /s ${v:+"$v"} | grep -iF palomir || true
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
# it: it copies itself away and returns at once. It is done when the entry and
# the DLLs it installed (the 64-bit one too, on 64-bit Windows) are gone.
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
  run "$uninstaller" /S "/$mode"
  for _ in $(seq 1 120); do
    ! exists "$key" ${uninstall_view:+"$uninstall_view"} && folders_removed "$dll" && folders_removed "$dll64" && return 0
    sleep 0.5
  done
  fail "the uninstaller did not finish"
}

# folders_removed DLL: the uninstaller is past its last step for this DLL: the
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
  local root location folder code v
  for root in HKLM HKCU; do
    location=$(field "$(query "$root\\$uninstall_list\\PalomirFirefoxPlugin" ${uninstall_view:+"$uninstall_view"})" InstallLocation)
    if [ -n "$location" ]; then
      # With _?= the uninstaller runs in place and waits; its own file stays.
      run "$location\\Uninstall.exe" /S "_?=$location" >/dev/null 2>&1 || true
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
}
clean_up_on_failure() { [ "$1" = 0 ] || remove_every_install; }
trap 'clean_up_on_failure $?' EXIT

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

# expect_installed_dll_is_built PATH: the DLL installed at the Windows PATH is the
# build's signed DLL, byte for byte.
expect_installed_dll_is_built() {
  cmp -s "$(windows_to_unix "$1")" "$build/bin/npPalomirFirefoxPlugin.dll" ||
    fail "the DLL installed at $1 is not the signed DLL of the build"
}
