#!/usr/bin/env bash
# The layering check passes on the tree as it is, and fails, naming the file
# and why, on a copy with one back edge planted at a time.
set -euo pipefail
check=$1 source=$2
python3 "$check" "$source"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
# The copy carries every folder LAYERS names a line for, so that a plant in an
# existing file of any of them is seen.
mapfile -t roots < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' -e 's/:.*//' \
  -e 's|/.*||' "$source/LAYERS" | sort -u)
# plant: file | line appended (no file: a sed command on LAYERS) | what the
# check must say
while IFS='|' read -r file line expected; do
  copy=$scratch/tree
  rm -rf "$copy" && mkdir "$copy"
  cp -r "$source/LAYERS" "${roots[@]/#/$source/}" "$copy"
  if [ -n "$file" ]; then
    mkdir -p "$copy/$(dirname "$file")"
    printf '%s\n' "$line" >>"$copy/$file"
  else
    sed -i "$line" "$copy/LAYERS" # a sed command that mends the list
  fi
  if output=$(python3 "$check" "$copy"); then
    echo "FAIL: planted '$line' in ${file:-LAYERS}: the check passed"
    failures=$((failures + 1))
  elif ! grep -qF -- "$expected" <<<"$output"; then
    echo "FAIL: planted '$line' in ${file:-LAYERS}: expected '$expected', got:"
    echo "$output"
    failures=$((failures + 1))
  fi
done <<'PLANTS'
bridge/StatusTable.cpp|#include "plugin/PluginInstance.h"|bridge/StatusTable.cpp includes plugin/PluginInstance.h: a layer above bridge
bridge/ResultEnvelope.h|#include "launcher/FileSigner.h"|bridge/ResultEnvelope.h includes launcher/FileSigner.h: a layer above bridge
bridge/TextConversion.cpp|#include "../plugin/PluginInstance.h"|bridge/TextConversion.cpp includes plugin/PluginInstance.h: a layer above bridge
digest/HashService.cpp|#include "bridge/ResultEnvelope.h"|digest/HashService.cpp includes bridge/ResultEnvelope.h: a folder that the line of digest does not name
launcher/FileSigner.cpp|#include "machineid/MachineID.h"|launcher/FileSigner.cpp includes machineid/MachineID.h: a folder that the line of launcher does not name
wmi/WMIQueries.cpp|#include "host/browser/BrowserHost.h"|wmi/WMIQueries.cpp includes host/browser/BrowserHost.h: a folder that the line of wmi does not name
host/accounting/CallPlan.cpp|#include "host/browser/BrowserHost.h"|host/accounting/CallPlan.cpp includes host/browser/BrowserHost.h: a layer above host/accounting
launcher/extra/Stray.cpp|#include "common/WinHandles.h"|launcher/extra/Stray.cpp: its folder launcher/extra has no line in LAYERS
core/MethodDispatch.cpp|#include "npapi/NpapiTypes.h"|core/MethodDispatch.cpp includes npapi/NpapiTypes.h: a folder that the line of core does not name
access/OriginCheck.cpp|#include "plugin/DocumentOrigin.h"|access/OriginCheck.cpp includes plugin/DocumentOrigin.h: a layer above access
nativehost/HostSession.cpp|#include "plugin/VariantString.h"|nativehost/HostSession.cpp includes plugin/VariantString.h: a folder that the line of nativehost does not name
|s/^core:.*/core: access launcher machineid bridge npapi common/|core reaches npapi, but plugin names it
|s/^bridge:.*/bridge: npapi common/|bridge reaches npapi, but launcher names it
|s/^common:.*/common: plugin/|reaches itself through the lines it names
|s/^bridge:.*/bridge: common nowhere/|bridge names nowhere, which has no line
common/Stray.h|#include "bridge/StatusTable.h"|common/Stray.h includes bridge/StatusTable.h: a layer above common
resources/Stray.rc|#include "plugin/PluginInstance.h"|resources/Stray.rc includes plugin/PluginInstance.h: a folder that the line of resources does not name
access/OriginCheck.cpp|#  include "plugin/PluginInstance.h"|access/OriginCheck.cpp includes plugin/PluginInstance.h: a layer above access
launcher/ProgramPath.cpp|  #include "machineid/MachineID.h"|launcher/ProgramPath.cpp includes machineid/MachineID.h: a folder that the line of launcher does not name
|s/^plugin:.*/plugin: core bridge common/|plugin/DocumentOrigin.h includes npapi/BrowserFuncs.h: a folder that the line of plugin does not name
PLANTS
[ "$failures" = 0 ] && echo "layers: every planted back edge was caught"
exit "$failures"
