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
deadline_s=${QARN_TEST_DEADLINE:-90}

rm -rf "$scratch"
mkdir -p "$scratch/data" "$scratch/runtime" "$scratch/cache" "$scratch/sys"
chmod 0700 "$scratch/runtime"
"$root/scripts/install-demo-show.sh" "$scratch/data" "$demo"
show="$scratch/data/velora/harbour_lights"
mixer="$show/mixersettings"

xvfb_pid=""
program_pid=""
cleanup() {
  if [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; then kill -KILL "$program_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
xvfb_pid=$!
end=$((SECONDS + 30))
until [ -s "$scratch/display" ]; do
  [ "$SECONDS" -lt "$end" ] && kill -0 "$xvfb_pid" 2>/dev/null || { echo "Xvfb did not start"; cat "$scratch/xvfb.log"; exit 1; }
  sleep 0.05
done
export DISPLAY=":$(tr -d '\n' <"$scratch/display")"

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
    XDG_CACHE_HOME="$scratch/cache" QARN_MIDI_BACKEND=virtual "$@" >"$scratch/$run.stdout" 2>"$scratch/$run.stderr" &
  program_pid=$!
}

# Waits for the program's end and checks the orderly close.
expect_closed() { # WHAT
  local end=$((SECONDS + deadline_s))
  while kill -0 "$program_pid" 2>/dev/null; do
    [ "$SECONDS" -lt "$end" ] || fail "the program was still running ${deadline_s} s after $1"
    sleep 0.1
  done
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
end=$((SECONDS + deadline_s))
until window_shown; do
  [ "$SECONDS" -lt "$end" ] || fail "the main window never appeared"
  kill -0 "$program_pid" 2>/dev/null || fail "the program ended before its window appeared"
  sleep 0.1
done
kill -HUP "$program_pid"
expect_closed "SIGHUP while its window is shown"
