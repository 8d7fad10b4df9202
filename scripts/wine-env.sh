# Sourced by every script that runs Wine: Wine's variables for one build tree's
# prefix and nothing inherited. A user's own WINEARCH, WINEPREFIX, WINEDEBUG,
# WINESERVER, WINELOADER, WINEDLLOVERRIDES, ... would otherwise pick another
# prefix, refuse this one, or bury the output in Wine's messages.

# wine_env_clear: no Wine variable from the caller's environment is left.
wine_env_clear() {
  local name
  for name in $(compgen -e); do
    case "$name" in WINE*) unset "$name" ;; esac
  done
}

# wine_prefix BUILD_DIR: the build tree's prefix, as an absolute path (the tests
# find the processes of a prefix by this value in their environment).
wine_prefix() { realpath -m "$1/wineprefix"; }

# wine_env BUILD_DIR [win32|win64]: the variables for the build tree's prefix.
# An existing prefix knows its own kind, so WINEARCH is set only when given,
# for a prefix about to be made.
wine_env() {
  wine_env_clear
  export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  WINEPREFIX=$(wine_prefix "$1")
  [ -z "${2:-}" ] || export WINEARCH=$2
}

# wine_prefix_missing: says so where the build has not made the prefix yet;
# Wine would make one on the way, of whatever kind it likes.
wine_prefix_missing() {
  [ -f "$WINEPREFIX/system.reg" ] || echo "no Wine prefix at $WINEPREFIX: scripts/build.sh makes it"
}
