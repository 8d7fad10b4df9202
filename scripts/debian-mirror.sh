#!/usr/bin/env bash
# Prints the address of the archive that this machine's apt takes SUITE from
# (e.g. bookworm), as its sources name it: one-line entries in sources.list and
# sources.list.d/*.list, and deb822 stanzas in sources.list.d/*.sources. Only
# enabled binary ("deb") entries over http or https count. Fails, saying so,
# when no entry names SUITE.
#   debian-mirror.sh SUITE [APT_DIR]   (APT_DIR: /etc/apt by default)
set -euo pipefail
suite=${1:?usage: debian-mirror.sh SUITE [APT_DIR]}
apt_dir=${2:-/etc/apt}

one_line_files=()
deb822_files=()
[ -f "$apt_dir/sources.list" ] && one_line_files+=("$apt_dir/sources.list")
shopt -s nullglob
one_line_files+=("$apt_dir"/sources.list.d/*.list)
deb822_files+=("$apt_dir"/sources.list.d/*.sources)

# deb [options] URI SUITE [COMPONENT...]
from_one_line() {
  awk -v suite="$suite" '
    { sub(/#.*/, ""); gsub(/\[[^]]*\]/, " ") }
    $1 == "deb" && $3 == suite && $2 ~ /^https?:\/\// { print $2; exit }
  ' "$@"
}

# Stanzas of "Field: value" lines; an indented line continues the field above.
from_deb822() {
  awk -v suite="$suite" '
    function has(list, word,   words, n, i) {
      n = split(list, words, /[ \t]+/)
      for (i = 1; i <= n; i++) if (words[i] == word) return 1
      return 0
    }
    BEGIN { RS = "" }
    {
      split("", field); key = ""
      n = split($0, lines, "\n")
      for (i = 1; i <= n; i++) {
        line = lines[i]
        if (line ~ /^#/) continue
        if (line ~ /^[ \t]/) { if (key != "") field[key] = field[key] " " line; continue }
        if (match(line, /^[A-Za-z0-9-]+:/)) {
          key = tolower(substr(line, 1, RLENGTH - 1))
          field[key] = substr(line, RLENGTH + 1)
        }
      }
      if (tolower(field["enabled"]) ~ /no/) next
      if (!has(field["types"], "deb") || !has(field["suites"], suite)) next
      n = split(field["uris"], uris, /[ \t]+/)
      for (i = 1; i <= n; i++) if (uris[i] ~ /^https?:\/\//) { print uris[i]; exit }
    }
  ' "$@"
}

mirror=
[ ${#one_line_files[@]} -gt 0 ] && mirror=$(from_one_line "${one_line_files[@]}")
[ -z "$mirror" ] && [ ${#deb822_files[@]} -gt 0 ] && mirror=$(from_deb822 "${deb822_files[@]}")
if [ -z "$mirror" ]; then
  echo "No apt source for '$suite' in $apt_dir/sources.list or $apt_dir/sources.list.d/" \
    "(*.list, *.sources): cannot tell which archive to use. Add the distribution's" \
    "archive for '$suite' to apt's sources, then run this again." >&2
  exit 1
fi
echo "${mirror%/}"
