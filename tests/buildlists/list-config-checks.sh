# The checks of configure's refusals of a list the vendor builds in (the
# allowed origins, the extension IDs), sourced by each list's test, which
# holds its own cases. Set first: `check`, the list's check script for
# cmake -P, and `define`, the variable that script reads.
failures=0

# CMake wraps its messages: compare with the lines joined.
says() { tr '\n' ' ' <<<"$1" | tr -s ' ' | grep -qF -- "$2"; }

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Each argument, list|reason: the list is refused, naming the reason.
expect_refused() {
  local line list reason output
  for line in "$@"; do
    list=${line%|*}
    reason=${line##*|}
    if output=$(cmake "-D$define=$list" -P "$check" 2>&1); then
      fail "\"$list\" was accepted"
    elif ! says "$output" "$reason"; then
      fail "\"$list\" was refused without \"$reason\": $output"
    fi
  done
}

# Each argument is a list that is accepted.
expect_accepted() {
  local list
  for list in "$@"; do
    cmake "-D$define=$list" -P "$check" >/dev/null 2>&1 ||
      fail "\"$list\" was refused"
  done
}

# The project's configure stops at a bad list, before anything is built.
# Usage: expect_configure_refuses SOURCE_DIR ARCH VARIABLE=LIST SAYS WHAT
# where SAYS is what its message must hold and WHAT names the fault for a
# configure that went on.
expect_configure_refuses() {
  local source_dir=$1 arch=$2 setting=$3 text=$4 what=$5 output
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  if output=$(cmake -S "$source_dir" -B "$scratch/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw.cmake" \
    -DPALOMIR_ARCH="$arch" -DPALOMIR_THREADS=win32 -DPALOMIR_PRODUCT_ONLY=ON \
    "-D$setting" 2>&1); then
    fail "the project configured with $what"
  elif ! says "$output" "$text"; then
    fail "the project's configure did not say why: $output"
  fi
}

# The test's end: its failures counted, or the line that all held.
report() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures failures"
    exit 1
  fi
  echo "every malformed list refused with its reason"
}
