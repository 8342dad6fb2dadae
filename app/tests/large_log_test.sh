#!/usr/bin/env bash
# Large change logs that the program allows never freeze its window: the demo show is
# built again with a crowded change log for its first song, the program is started on
# it under a window manager, and each row must show the main window and end on SIGTERM
# with exit code 0 within the close deadline. Rows:
#   markers    20,000 markers in the first song (about 1 MB of log), hundreds to a beat
#   longtexts  3,000 markers whose texts are as long as a marker text may be
#
#   large_log_test.sh PROGRAM SHOWBUILD DEMO_SOURCES SCRATCH [ROW...]
#
# DEMO_SOURCES is the folder the demo show is built from (its show.json, MIDI and audio
# files). The program gets a data folder, a system data folder, a cache folder, an X
# server and an audio daemon of its own.
set -Eeuo pipefail

program=$1
showbuild=$2
sources=$(cd "$3" && pwd)
scratch=$4
shift 4
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# Seconds to show the window, and to end after SIGTERM: generous
# deadlines for a busy machine; a window frozen by the log's size misses them by far.
start_deadline=${QARN_LARGE_LOG_START_DEADLINE:-90}
close_deadline=${QARN_LARGE_LOG_CLOSE_DEADLINE:-20}
rows=("$@")
[ ${#rows[@]} -gt 0 ] || rows=(markers longtexts)

rm -rf "$scratch"
mkdir -p "$scratch/runtime"
chmod 0700 "$scratch/runtime"

# shellcheck source=../../testing/x_session.sh
. "$root/testing/x_session.sh"
pulse_started=0
program_pid=""
cleanup() {
  if [ -n "$program_pid" ]; then kill -KILL "$program_pid" 2>/dev/null || true; fi
  session_stop
  if [ "$pulse_started" = 1 ]; then "$root/sfx/tests/pulse_daemon.sh" stop "$scratch/runtime" || true; fi
}
trap cleanup EXIT
if command -v pulseaudio >/dev/null; then
  "$root/sfx/tests/pulse_daemon.sh" start "$scratch/runtime" >/dev/null && pulse_started=1
fi
x_session_start "$scratch/x"

# describe ROW: the demo's description with the row's markers added to song 1.
describe() {
  local count text
  case "$1" in
    markers) count=20000 text='"Cue \(.)"' ;;
    # 1024 bytes: "Long " and 1019 letters.
    longtexts) count=3000 text="\"Long $(head -c 1019 /dev/zero | tr '\0' 'x')\"" ;;
    *) echo "unknown row $1" >&2; return 1 ;;
  esac
  # Spread over the song's 16 bars of 3 or 4 beats: many share a beat.
  jq --argjson count "$count" "
    .songs[0].events += [range(\$count) | {kind: \"marker\", at: \"\(. % 16 + 1):\(. % 3 + 1)\", text: $text}]
  " "$sources/show.json"
}

show_title="Vel|ora - Harbour Lights - Qarn Demo Company"
name="^$(printf '%s' "$show_title" | sed 's/[|.]/\\&/g')\$"
failed=0
for row in "${rows[@]}"; do
  folder=$scratch/$row
  mkdir -p "$folder/sources" "$folder/data" "$folder/sys" "$folder/cache"
  # The demo's sources beside the row's description, which names them relative to itself.
  cp -R "$sources"/. "$folder/sources/"
  describe "$row" >"$folder/sources/show.json"
  "$showbuild" build "$folder/sources/show.json" "$folder/show" --encipher >"$folder/build.log" 2>&1 ||
    { echo "FAILED $row: the show could not be built"; cat "$folder/build.log"; failed=1; continue; }
  "$root/scripts/install-demo-show.sh" "$folder/data" "$folder/show"
  if [ -f "$sources/../effects/manifest.json" ]; then
    "$root/scripts/install-demo-effects.sh" "$folder/sys" "$sources/../effects"
  fi
  echo "$row: change log of $(stat -c %s "$folder/show/"*.logdata) bytes"

  QT_QPA_PLATFORM=xcb XDG_DATA_HOME="$folder/data" XDG_RUNTIME_DIR="$scratch/runtime" XDG_DATA_DIRS="$folder/sys" \
    XDG_CACHE_HOME="$folder/cache" QARN_MIDI_BACKEND=virtual "$program" \
    >"$folder/stdout" 2>"$folder/stderr" &
  program_pid=$!
  end=$((SECONDS + start_deadline)) shown=0
  while [ "$SECONDS" -lt "$end" ] && kill -0 "$program_pid" 2>/dev/null; do
    if [ -n "$(xdotool search --all --onlyvisible --pid "$program_pid" --name "$name" 2>/dev/null)" ]; then
      shown=1
      break
    fi
    sleep 0.1
  done
  problem=""
  if ! kill -0 "$program_pid" 2>/dev/null; then
    problem="the program ended by itself"
  elif [ "$shown" != 1 ]; then
    problem="no window \"$show_title\" within ${start_deadline} s"
  fi
  # The window is there: the program must answer SIGTERM while it holds the large log.
  kill -TERM "$program_pid" 2>/dev/null || true
  end=$((SECONDS + close_deadline))
  while kill -0 "$program_pid" 2>/dev/null && [ "$SECONDS" -lt "$end" ]; do sleep 0.1; done
  if kill -0 "$program_pid" 2>/dev/null; then
    kill -KILL "$program_pid" 2>/dev/null || true
    problem="${problem:+$problem; }it did not end within ${close_deadline} s of SIGTERM"
  fi
  code=0
  wait "$program_pid" || code=$?
  program_pid=""
  [ "$code" = 0 ] || problem="${problem:+$problem; }exit code $code"
  if grep -qE "AddressSanitizer|runtime error:|terminate called" "$folder/stderr"; then
    problem="${problem:+$problem; }a sanitizer or an uncaught exception reported on standard error"
  fi
  if [ -n "$problem" ]; then
    echo "FAILED $row: $problem"
    echo "--- stdout"; tail -n 20 "$folder/stdout"; echo "--- stderr"; tail -n 40 "$folder/stderr"
    failed=1
  else
    echo "ok $row"
    rm -rf "$folder/data" "$folder/sys" "$folder/cache" "$folder/show"
  fi
done
[ "$failed" = 0 ] || exit 1
echo "every large change log left the window answering and the program ending on SIGTERM"
