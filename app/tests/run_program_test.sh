#!/usr/bin/env bash
# Starts the built program on the demo show on an X display of its own (with a window
# manager) with the virtual MIDI backend, waits for its main window, lets it play
# (QARN_PLAY_ON_START) until the engine reports playback, asks it to close while it plays
# (SIGTERM, which the program treats as the window's close request) and checks that it
# ends with exit code 0 and writes nothing unexpected to standard error.
#
#   run_program_test.sh PROGRAM DEMO_SHOW_FOLDER SCRATCH_FOLDER [broken-manifest|endless-effects]
#   run_program_test.sh PROGRAM DEMO_SHOW_FOLDER SCRATCH_FOLDER half-done-install QARN_SHOWBUILD
#
# With "broken-manifest" the installed effect manifest is malformed: the program must
# still start, and standard error may hold only the line that says effects are
# unavailable. With "endless-effects" every installed effect file is a link to
# /dev/zero: each is refused with a line naming it, no thread reads on, and SIGTERM
# still closes the program. With "half-done-install" the demo is installed by the show
# builder and another build's install is killed once its new folder is in place, and a
# copy of the show folder that an install of an earlier build left, holding a change log
# of its own, is beside it: the program's start finishes the one and merges and removes
# the other, says so on the status line, and plays the new build with that log kept.
# Throughout, the program must stay below 3 GB of memory.
# Every wait has the deadline of testing/x_session.sh.
set -euo pipefail

program=$1
demo=$2
scratch=$3
mode=${4:-}
builder=${5:-}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

rm -rf "$scratch"
# A cache folder of its own, empty at every run: the effects compile their shaders at
# the first start, and programs started side by side must not share those files.
mkdir -p "$scratch/data" "$scratch/runtime" "$scratch/cache"
chmod 0700 "$scratch/runtime"
folder="$scratch/data/velora/harbour_lights"
showdata=$(basename "$(ls "$demo"/*.showdata | head -n 1)")
leftover="$scratch/data/velora/.harbour_lights.build-Qx7Rz2"
kept_log=Qarn_Demo_Company-Harbour_Lights-1.4.logdata
if [ "$mode" = half-done-install ]; then
  "$builder" install "$demo" "$scratch/data" >/dev/null
  "$builder" build "$(dirname "$demo")/sources/show.json" "$scratch/rebuilt" --encipher >/dev/null
  cp -a "$scratch/data" "$scratch/installed"
  step=1
  until [ -d "$folder/.install-pending" ]; do
    rm -rf "$scratch/data"
    cp -a "$scratch/installed" "$scratch/data"
    if QARN_SHOWBUILD_INSTALL_STEP="$step:KILL" "$builder" install "$scratch/rebuilt" "$scratch/data" >/dev/null 2>&1; then
      echo "no step of the install leaves its new folder in place unfinished"
      exit 1
    fi
    step=$((step + 1))
  done
  echo "the install killed at step $((step - 1)) left its new folder in place unfinished"
  cp -a "$scratch/installed/velora/harbour_lights" "$leftover"
  cp "$leftover/Qarn_Demo_Company-Harbour_Lights-1.0.logdata" "$leftover/$kept_log"
else
  "$root/scripts/install-demo-show.sh" "$scratch/data" "$demo"
fi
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

# shellcheck source=../../testing/x_session.sh
. "$root/testing/x_session.sh"
trap session_stop EXIT

# A damaged file must never take the machine's memory: a runaway read ends the test.
# Read with the shell's own read: it runs at every round of every wait.
check_memory() {
  local key value rest kb=""
  while read -r key value rest; do
    [ "$key" != VmRSS: ] || { kb=$value; break; }
  done 2>/dev/null <"/proc/$program_pid/status" || true
  if [ -n "$kb" ] && [ "$kb" -gt 3000000 ]; then
    echo "the program took ${kb} kB of memory"
    echo "--- stderr"; head -c 4000 "$scratch/stderr"
    exit 1
  fi
}
# Waits for what the program shows; on failure says what it waited for and shows its output.
# Each wait's time is told, so a slow step shows in a passing run's log too.
expect() { # WHAT COMMAND...
  local began=$SECONDS
  if session_wait "$@"; then
    echo "waited $((SECONDS - began)) s for $1"
    return 0
  fi
  expect_failed
}
expect_failed() {
  echo "FAILED: $session_problem"
  echo "--- stdout"; cat "$scratch/stdout"; echo "--- stderr"; head -c 4000 "$scratch/stderr"
  exit 1
}

x_session_start "$scratch"
QT_QPA_PLATFORM=xcb XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/runtime" \
  XDG_DATA_DIRS="$scratch/sys" XDG_CACHE_HOME="$scratch/cache" \
  QARN_MIDI_BACKEND=virtual QARN_PLAY_ON_START=1 "${owned[@]}" "$program" >"$scratch/stdout" 2>"$scratch/stderr" &
program_pid=$!
watched_pid=$program_pid
session_check=check_memory

title="Vel|ora - Harbour Lights - Qarn Demo Company"
# One xdotool waits for the window, where a poll would start one every round.
began=$SECONDS
x_session_search "the main window \"$title\"" --onlyvisible --name "^$(printf '%s' "$title" | sed 's/[|.]/\\&/g')\$" ||
  expect_failed
echo "waited $((SECONDS - began)) s for the main window \"$title\""
echo "main window shown on $DISPLAY"
if [ "$mode" != broken-manifest ]; then
  playing() { session_said "$scratch/stdout" "Playback started"; }
  expect "the demo show to start playing" playing
  echo "playing"
fi

effect_refused='^Sound effect file failed: Cannot read .*\.sfx: not a regular file\.$'
if [ "$mode" = endless-effects ]; then
  # The effects the show's instances name are loaded as the show opens: each is refused.
  refused() { grep -q "$effect_refused" "$scratch/stderr"; }
  expect "the effect files linked to /dev/zero to be refused" refused
fi

kill -TERM "$program_pid"
watched_pid=""
ended() { ! kill -0 "$program_pid" 2>/dev/null; }
expect "the program to end after SIGTERM" ended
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
settled=()
if [ "$mode" = half-done-install ]; then
  finished="An install into $folder that was stopped midway has been finished."
  merged="Removed $leftover, a copy of the show folder $folder that an earlier install left, after moving what only it held into the show folder."
  grep -qxF "$finished" "$scratch/stdout" || { echo "the start did not say it finished the install"; exit 1; }
  grep -qxF "$merged" "$scratch/stdout" || { echo "the start did not say it removed $leftover"; exit 1; }
  settled=(-e "^$finished\$" -e "^$merged\$")
  cmp -s "$scratch/rebuilt/$showdata" "$folder/$showdata" || { echo "the new build's show is not in $folder"; exit 1; }
  [ -f "$folder/$kept_log" ] || { echo "the change log only $leftover held is lost"; exit 1; }
  left=$(ls -A "$scratch/data/velora" "$folder" | grep -E '^\.(harbour_lights\.|current_show\.json\.|install-pending)' || true)
  [ -z "$left" ] || { echo "the start left: $left"; exit 1; }
fi
# Standard output holds the program's own status lines only.
if grep -v -e "^MIDI backend: " -e "^No MIDI device is present: " -e "^Show server: offline$" \
    -e "^Already at loaded song index$" -e "^Setting to New Index!$" -e "^Playback started$" "${settled[@]}" \
    "$scratch/stdout" | grep -q .; then
  echo "unexpected output on standard output"
  exit 1
fi
echo "closed with exit code 0"
