#!/usr/bin/env bash
# Large change logs that the program allows never freeze its window: the demo show is
# built again with a crowded change log for its first song, the program is started on
# it under a window manager, and each row must show the main window and end on SIGTERM
# with exit code 0. Rows:
#   plain      the demo show as it is: the baseline, always run first
#   markers    100,000 markers in the first song (about 5 MB of log), thousands to a beat
#   longtexts  3,000 markers whose texts are as long as a marker text may be
#
# The rule, measured against the plain demo in the same run on the same machine (a
# sanitizer build on a busy machine takes from a few seconds to half a minute for the
# plain demo alone, so no fixed figure holds there): a crowded row must show its window
# within the plain demo's time to window x3 + 10 s, and end within the plain demo's time
# from SIGTERM to its end x3 + 10 s (at least the close deadline); and its main thread
# may have used at most the plain demo's processor time x1.5 + 3 s by the time the
# window shows. The last is what per-marker work on the main thread misses (12 to 18 s
# more than the plain demo's 9 to 12 s in a sanitizer build when every row's bar text
# was read at start, against about 4 s more now). Processor time moves less with the
# machine's load than the wall clock, but it does move: the plain demo runs once more
# after the crowded rows, and their processor time is judged against the larger of its
# two figures.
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
# Seconds the plain demo may take to show its window and to end after SIGTERM (only a
# program that hangs misses them: on a crowded machine a sanitizer build's software
# renderer, still compiling its shaders, has kept the plain demo's close for two
# minutes), and the least a crowded row's close is allowed.
start_deadline=${QARN_LARGE_LOG_START_DEADLINE:-${QARN_TEST_DEADLINE:-240}}
close_deadline=${QARN_LARGE_LOG_CLOSE_DEADLINE:-20}
rows=("$@")
[ ${#rows[@]} -gt 0 ] || rows=(markers longtexts)
rows=(plain "${rows[@]}" plain)

rm -rf "$scratch"
mkdir -p "$scratch/runtime"
chmod 0700 "$scratch/runtime"

# shellcheck source=../../testing/x_session.sh
. "$root/testing/x_session.sh"
trap session_stop EXIT
if command -v pulseaudio >/dev/null; then
  audio_session_start "$scratch/runtime" >/dev/null
fi
x_session_start "$scratch/x"

# describe ROW: the demo's description with the row's markers added to song 1.
describe() {
  local count text
  case "$1" in
    plain) cat "$sources/show.json"; return ;;
    markers) count=100000 text='"Cue \(.)"' ;;
    # 1024 bytes: "Long " and 1019 letters.
    longtexts) count=3000 text="\"Long $(head -c 1019 /dev/zero | tr '\0' 'x')\"" ;;
    *) echo "unknown row $1" >&2; return 1 ;;
  esac
  # Spread evenly over the first 3 beats of the song's 16 bars: thousands share a beat.
  # Listed in song order, as the show builder sorts each one in as it reads it.
  jq --argjson count "$count" "
    .songs[0].events += [range(\$count) | (. * 48 / \$count | floor) as \$k
      | {kind: \"marker\", at: \"\(\$k / 3 | floor | . + 1):\(\$k % 3 + 1)\", text: $text}]
  " "$sources/show.json"
}

show_title="Vel|ora - Harbour Lights - Qarn Demo Company"
name="^$(printf '%s' "$show_title" | sed 's/[|.]/\\&/g')\$"
# Seconds with a fraction, from bash's clock.
now() { printf '%s' "${EPOCHREALTIME/,/.}"; }
# The limit for a crowded row from the plain demo's figure: x3 + 10 s, as a whole number.
limit_of() { awk -v b="$1" -v least="${2:-0}" 'BEGIN { l = int(b * 3 + 10 + 0.999); print (l < least ? least : l) }'; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }
# Seconds of processor time the program's main thread has used so far.
main_cpu() {
  local stat
  stat=$(cat "/proc/$1/task/$1/stat" 2>/dev/null) || { echo 0; return; }
  awk -v hz="$(getconf CLK_TCK)" '{ printf "%.1f", ($12 + $13) / hz }' <<<"${stat##*) }"
}
row_shown() { [ -n "$(xdotool search --all --onlyvisible --pid "$program_pid" --name "$name" 2>/dev/null)" ]; }
program_ended() { ! kill -0 "$program_pid" 2>/dev/null; }
plain_start="" plain_close="" plain_cpu=""
declare -A cpu_of=()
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
    XDG_CACHE_HOME="$folder/cache" QARN_MIDI_BACKEND=virtual "${owned[@]}" "$program" \
    >"$folder/stdout" 2>"$folder/stderr" &
  program_pid=$!
  started=$(now)
  if [ "$row" = plain ]; then
    start_limit=$start_deadline close_limit=$start_deadline
  else
    start_limit=$(limit_of "$plain_start") close_limit=$(limit_of "$plain_close" "$close_deadline")
  fi
  shown=0
  # The row's limit is this wait's deadline; the session's waits watch the X server too.
  test_deadline=$start_limit watched_pid=$program_pid session_wait "the window" row_shown && shown=1
  to_window=$(seconds "$started" "$(now)") cpu=$(main_cpu "$program_pid")
  problem=""
  if ! kill -0 "$program_pid" 2>/dev/null; then
    problem="the program ended by itself"
  elif [ "$shown" != 1 ]; then
    problem="no window \"$show_title\" within ${start_limit} s"
    [ "$row" = plain ] || problem="$problem (the plain demo showed it in $plain_start s; allowed: x3 + 10 s)"
  fi
  # The window is there: the program must answer SIGTERM while it holds the large log.
  kill -TERM "$program_pid" 2>/dev/null || true
  termed=$(now)
  test_deadline=$close_limit session_wait "the program to end" program_ended || true
  to_end=$(seconds "$termed" "$(now)")
  if kill -0 "$program_pid" 2>/dev/null; then
    kill -KILL "$program_pid" 2>/dev/null || true
    problem="${problem:+$problem; }it did not end within ${close_limit} s of SIGTERM"
    [ "$row" = plain ] || problem="$problem (the plain demo ended in $plain_close s; allowed: x3 + 10 s)"
  fi
  echo "$row: window after $to_window s (limit $start_limit s; main thread $cpu s), ended $to_end s after SIGTERM (limit $close_limit s)"
  if [ "$row" = plain ]; then
    [ -n "$plain_start" ] || plain_start=$to_window plain_close=$to_end
    plain_cpu=$(awk -v a="${plain_cpu:-0}" -v b="$cpu" 'BEGIN { print (b > a ? b : a) }')
  elif [ "$shown" = 1 ]; then
    cpu_of[$row]=$cpu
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
  # Without the baseline no crowded row can be judged.
  if [ "$row" = plain ] && [ -n "$problem" ]; then break; fi
done
for row in "${!cpu_of[@]}"; do
  if awk -v c="${cpu_of[$row]}" -v b="$plain_cpu" 'BEGIN { exit !(c > b * 1.5 + 3) }'; then
    echo "FAILED $row: its main thread used ${cpu_of[$row]} s of processor time before the window showed, the plain demo's $plain_cpu s (the larger of its two runs; allowed: x1.5 + 3 s)"
    failed=1
  fi
done
[ "$failed" = 0 ] || exit 1
echo "every large change log left the window answering and the program ending on SIGTERM"
