#!/usr/bin/env bash
# Starts the built program on the demo show on a virtual X display with the virtual
# MIDI backend, waits for its main window, lets it play (QARN_PLAY_ON_START) until the
# engine reports playback, asks it to close while it plays (SIGTERM, which the program
# treats as the window's close request) and checks that it ends with exit code 0 and
# writes nothing unexpected to standard error.
#
#   run_program_test.sh PROGRAM DEMO_SHOW_FOLDER SCRATCH_FOLDER [broken-manifest|endless-effects]
#
# With "broken-manifest" the installed effect manifest is malformed: the program must
# still start, and standard error may hold only the line that says effects are
# unavailable. With "endless-effects" every installed effect file is a link to
# /dev/zero: each is refused with a line naming it, no thread reads on, and SIGTERM
# still closes the program. Throughout, the program must stay below 3 GB of memory,
# and it must end within 30 s of SIGTERM.
set -euo pipefail

program=$1
demo=$2
scratch=$3
mode=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

rm -rf "$scratch"
# A cache folder of its own, empty at every run: the effects compile their shaders at
# the first start, and programs started side by side must not share those files.
mkdir -p "$scratch/data" "$scratch/runtime" "$scratch/cache"
chmod 0700 "$scratch/runtime"
"$root/scripts/install-demo-show.sh" "$scratch/data" "$demo"
# The effect manifest is looked up in the first system data folder; keep the machine's out.
mkdir -p "$scratch/sys/qarn_data/sfx"
if [ "$mode" = broken-manifest ]; then
  echo '{ "metadata": { "count": ' >"$scratch/sys/qarn_data/sfx/manifest.json"
elif [ -f "$demo/../effects/manifest.json" ]; then
  # The demo's effects, installed as ./run.sh installs them.
  "$root/scripts/install-demo-effects.sh" "$scratch/sys" "$demo/../effects"
  if [ "$mode" = endless-effects ]; then
    for effect in "$scratch/sys/qarn_data/sfx/"*.sfx; do ln -sfn /dev/zero "$effect"; done
  fi
fi

xvfb_pid=""
program_pid=""
cleanup() {
  if [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; then kill -KILL "$program_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

# A display number of the server's own choosing, so parallel tests never collide.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 1 300); do
  [ -s "$scratch/display" ] && break
  sleep 0.1
done
display=":$(tr -d '\n' <"$scratch/display")"
[ "$display" != ":" ] || { echo "Xvfb did not start"; cat "$scratch/xvfb.log"; exit 1; }

DISPLAY=$display QT_QPA_PLATFORM=xcb XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/runtime" \
  XDG_DATA_DIRS="$scratch/sys" XDG_CACHE_HOME="$scratch/cache" \
  QARN_MIDI_BACKEND=virtual QARN_PLAY_ON_START=1 "$program" >"$scratch/stdout" 2>"$scratch/stderr" &
program_pid=$!

# A damaged file must never take the machine's memory: a runaway read ends the test.
check_memory() {
  local kb
  kb=$(awk '/^VmRSS:/ { print $2 }' "/proc/$program_pid/status" 2>/dev/null || true)
  if [ -n "$kb" ] && [ "$kb" -gt 3000000 ]; then
    echo "the program took ${kb} kB of memory"
    echo "--- stderr"; head -c 4000 "$scratch/stderr"
    exit 1
  fi
}

title="Vel|ora - Harbour Lights - Qarn Demo Company"
shown=0
for _ in $(seq 1 1200); do
  if DISPLAY=$display xwininfo -root -tree 2>/dev/null | grep -qF "\"$title\""; then
    shown=1
    break
  fi
  kill -0 "$program_pid" 2>/dev/null || break
  check_memory
  sleep 0.1
done
if [ "$shown" != 1 ]; then
  echo "the main window \"$title\" never appeared"
  echo "--- stdout"; cat "$scratch/stdout"; echo "--- stderr"; cat "$scratch/stderr"
  exit 1
fi
echo "main window shown on $display"
if [ "$mode" != broken-manifest ]; then
  playing=0
  for _ in $(seq 1 600); do
    if grep -qxF "Playback started" "$scratch/stdout"; then playing=1; break; fi
    kill -0 "$program_pid" 2>/dev/null || break
    check_memory
    sleep 0.1
  done
  if [ "$playing" != 1 ]; then
    echo "the demo show never started playing"
    echo "--- stdout"; cat "$scratch/stdout"; echo "--- stderr"; cat "$scratch/stderr"
    exit 1
  fi
  echo "playing"
fi

effect_refused='^Sound effect file failed: Cannot read .*\.sfx: not a regular file\.$'
if [ "$mode" = endless-effects ]; then
  # The effects the show's instances name are loaded as the show opens: each is refused.
  refused=0
  for _ in $(seq 1 600); do
    refused=$(grep -c "$effect_refused" "$scratch/stderr" || true)
    [ "$refused" -ge 1 ] && break
    kill -0 "$program_pid" 2>/dev/null || break
    check_memory
    sleep 0.1
  done
  if [ "$refused" -lt 1 ]; then
    echo "the effect files linked to /dev/zero were not refused"
    echo "--- stderr"; head -c 4000 "$scratch/stderr"
    exit 1
  fi
fi

kill -TERM "$program_pid"
for _ in $(seq 1 300); do
  kill -0 "$program_pid" 2>/dev/null || break
  check_memory
  sleep 0.1
done
if kill -0 "$program_pid" 2>/dev/null; then
  echo "the program was still running 30 s after SIGTERM"
  echo "--- stderr"; head -c 4000 "$scratch/stderr"
  exit 1
fi
set +e
wait "$program_pid"
code=$?
set -e
program_pid=""

echo "--- stdout"; cat "$scratch/stdout"
echo "--- stderr"; cat "$scratch/stderr"
if [ "$code" != 0 ]; then
  echo "exit code $code, expected 0"
  exit 1
fi
# Nothing is expected on standard error, but the lines about a broken effect install: the
# effect library's, the effect screens' (they read the manifest themselves) and the
# effect library's for each of the show's instances whose effect it cannot find.
if [ "$mode" = broken-manifest ]; then
  grep -q "^Sound effects are unavailable: " "$scratch/stderr" || { echo "the broken manifest was not reported"; exit 1; }
  grep -q "^Error populating SFX Vector in SFX Manager Tool Controller: " "$scratch/stderr" ||
    { echo "the effect manager did not report the broken manifest"; exit 1; }
  if grep -v -e "^Sound effects are unavailable: " -e "^Error populating SFX Vector in SFX .*Controller: " \
      -e "^Sound effect .* names effect .*, which is not installed\.$" "$scratch/stderr" | grep -q .; then
    echo "unexpected output on standard error"
    exit 1
  fi
elif [ "$mode" = endless-effects ]; then
  if grep -v -e "$effect_refused" "$scratch/stderr" | grep -q .; then
    echo "unexpected output on standard error"
    exit 1
  fi
elif [ -s "$scratch/stderr" ]; then
  echo "unexpected output on standard error"
  exit 1
fi
grep -qF "No MIDI device is present" "$scratch/stdout" || { echo "the MIDI status line is missing"; exit 1; }
# Standard output holds the program's own status lines only.
if grep -v -e "^MIDI backend: " -e "^No MIDI device is present: " -e "^Show server: offline$" \
    -e "^Already at loaded song index$" -e "^Setting to New Index!$" -e "^Playback started$" "$scratch/stdout" |
    grep -q .; then
  echo "unexpected output on standard output"
  exit 1
fi
echo "closed with exit code 0"
