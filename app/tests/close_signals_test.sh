#!/usr/bin/env bash
# The signals that end a program started from a terminal close this one as its window's
# close request does: it ends with exit code 0 and the mixer settings saved in the show
# folder. Each of SIGTERM, SIGINT, SIGHUP, SIGQUIT and SIGUSR1 comes at the very start (it
# is pending as the program starts: pending_signal_start), and SIGHUP (the terminal
# closed) also comes while the main window is shown.
#
#   close_signals_test.sh PROGRAM PENDING_SIGNAL_START DEMO_SHOW_FOLDER SCRATCH_FOLDER
set -euo pipefail

program=$1
pending=$2
demo=$3
scratch=$4
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

rm -rf "$scratch"
mkdir -p "$scratch/data" "$scratch/runtime" "$scratch/cache" "$scratch/sys"
chmod 0700 "$scratch/runtime"
"$root/scripts/install-demo-show.sh" "$scratch/data" "$demo"
show="$scratch/data/velora/harbour_lights"
mixer="$show/mixersettings"

# shellcheck source=../../testing/x_session.sh
. "$root/testing/x_session.sh"
program_pid=""
cleanup() {
  if [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; then kill -KILL "$program_pid" 2>/dev/null || true; fi
  session_stop
}
trap cleanup EXIT
x_session_start "$scratch" || { echo "FAILED: no X session"; exit 1; }

run=""
fail() {
  echo "FAILED ($run): $*"
  for f in stdout stderr; do [ -e "$scratch/$run.$f" ] && { echo "--- $f"; head -c 4000 "$scratch/$run.$f"; }; done
  exit 1
}

start() { # NAME COMMAND...
  run=$1
  shift
  # No mixer settings yet: the file appears only when the program closes in order.
  rm -f "$mixer"
  QT_QPA_PLATFORM=xcb XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/runtime" XDG_DATA_DIRS="$scratch/sys" \
    XDG_CACHE_HOME="$scratch/cache" QARN_MIDI_BACKEND=virtual "${owned[@]}" "$@" >"$scratch/$run.stdout" 2>"$scratch/$run.stderr" &
  program_pid=$!
}

# Waits for the program's end and checks the orderly close.
expect_closed() { # WHAT
  program_ended() { ! kill -0 "$program_pid" 2>/dev/null; }
  session_wait "the program to end after $1" program_ended || fail "$session_problem"
  set +e
  wait "$program_pid"
  local code=$?
  set -e
  program_pid=""
  [ "$code" = 0 ] || fail "exit code $code after $1, expected 0"
  [ -s "$mixer" ] || fail "the mixer settings were not saved after $1"
  echo "$run: closed in order after $1"
}

title="Vel|ora - Harbour Lights - Qarn Demo Company"
window_shown() { xwininfo -root -tree 2>/dev/null | grep -qF "\"$title\""; }

for signal in TERM INT HUP QUIT USR1; do
  start "start_$signal" "$pending" "$signal" "$program"
  expect_closed "SIG$signal at its start"
done

# The terminal it was started from closes while it runs.
start running_HUP "$program"
watched_pid=$program_pid session_wait "the main window" window_shown || fail "$session_problem"
kill -HUP "$program_pid"
expect_closed "SIGHUP while its window is shown"
