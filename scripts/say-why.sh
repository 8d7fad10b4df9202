# Sourced by the scripts: when one fails, its last line names it and what
# failed, so that a caller's log never ends in a bare non-zero status.
#   step TEXT   what the script does from here on; a command that then stops
#               it is reported as "script: TEXT: COMMAND (line N) exited S".
#               Before a deliberate `exit 1`, TEXT is the reason itself.
# A script with clean-up to do defines it in a function `cleanup`: it runs
# first, so that the reason stays the last line.
set -E
say_why_script=$(basename "$0")
say_why_step=
say_why_failure=
step() { say_why_step=$1; }
# Only where set -e stops the script: a failure it tests for is no reason.
trap 'say_why_status=$?; [[ $- != *e* ]] || [ -n "$say_why_failure" ] ||
  say_why_failure="${say_why_step:+$say_why_step: }$BASH_COMMAND (line $LINENO) exited $say_why_status"' ERR
say_why_on_exit() {
  local status=$?
  if declare -F cleanup >/dev/null; then cleanup || true; fi
  if [ "$status" != 0 ]; then
    echo "$say_why_script: ${say_why_failure:-${say_why_step:-failed} (exit status $status)}" >&2
  fi
  exit "$status"
}
trap say_why_on_exit EXIT
