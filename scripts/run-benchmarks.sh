#!/usr/bin/env bash
# Builds the release configuration with the benchmarks (build/release, through ccache)
# and runs every benchmark in bench/, printing each program's figures as it goes and a
# summary of times at the end. Figures only: a benchmark never passes or fails on time;
# the script ends with exit code 1 when a benchmark program itself failed.
#
# Every run gets a scratch home of its own (XDG_CACHE_HOME, XDG_DATA_HOME,
# XDG_CONFIG_HOME, XDG_RUNTIME_DIR, TMPDIR), removed afterwards. The benchmarks run
# offscreen (QT_QPA_PLATFORM=offscreen, no DISPLAY); those that draw windows run again on
# a virtual X display of their own (xvfb-run, QT_QPA_PLATFORM=xcb), and idle_window_cpu,
# which needs a display, only there; the effect benchmarks play into a private audio
# daemon started in their runtime folder.
#
#   scripts/run-benchmarks.sh [--seconds N]
#
#   --seconds N   hands N to every benchmark that takes --seconds (each one's own
#                 default otherwise: 10 to 30 s of measuring)
#
# With the defaults it takes about 13 minutes on an 8-core machine, the build aside.
# QARN_JOBS=N limits the build to N jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=""
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds)
      if [ $# -lt 2 ] || ! [[ "$2" =~ ^[1-9][0-9]*$ ]]; then
        echo "run-benchmarks: --seconds takes a whole number of seconds" >&2
        exit 2
      fi
      seconds="$2"; shift 2 ;;
    -h|--help) sed -n '2,20p' "$0"; exit 0 ;;
    *) echo "run-benchmarks: unknown option $1" >&2; exit 2 ;;
  esac
done

scripts/install-deps.sh

export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
jobs=${QARN_JOBS:-$(nproc)}
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQARN_BUILD_BENCH=ON >/dev/null
cmake --build build/release -j "$jobs" --target benchmarks

bench="$PWD/build/release/bench"
demo="$PWD/build/release/demo"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/qarn-benchmarks.XXXXXX")
pulse_dirs=()
cleanup() {
  local dir
  for dir in "${pulse_dirs[@]}"; do
    sfx/tests/pulse_daemon.sh stop "$dir" >/dev/null 2>&1 || true
  done
  rm -rf "$scratch"
}
trap cleanup EXIT

# --seconds N for the benchmarks that take it, nothing otherwise.
seconds_arg=()
[ -n "$seconds" ] && seconds_arg=(--seconds "$seconds")

summary=()
failed=()
declare -A ran=()

# run NAME DISPLAY [--pulse] COMMAND...   DISPLAY: offscreen or xvfb
run() {
  local name=$1 display=$2
  shift 2
  local pulse=0
  if [ "${1:-}" = --pulse ]; then
    pulse=1
    shift
  fi
  ran[$name]=1
  local home
  home=$(mktemp -d "$scratch/$name.XXXXXX")
  mkdir -p "$home/cache" "$home/data" "$home/config" "$home/runtime" "$home/tmp"
  chmod 0700 "$home/runtime"
  local environment=(XDG_CACHE_HOME="$home/cache" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config"
                     XDG_RUNTIME_DIR="$home/runtime" TMPDIR="$home/tmp")
  if [ "$pulse" = 1 ]; then
    pulse_dirs+=("$home/runtime")
    if ! sfx/tests/pulse_daemon.sh start "$home/runtime" >"$home/pulse.log" 2>&1; then
      echo "run-benchmarks: the private audio daemon did not start for $name:" >&2
      cat "$home/pulse.log" >&2
    fi
  fi
  echo
  echo "== $name ($display) =="
  local started=$SECONDS code=0
  set +e
  if [ "$display" = xvfb ]; then
    env "${environment[@]}" QT_QPA_PLATFORM=xcb \
      xvfb-run -a -s '-screen 0 1600x1000x24 -nolisten tcp' "$@"
  else
    env -u DISPLAY -u WAYLAND_DISPLAY "${environment[@]}" QT_QPA_PLATFORM=offscreen "$@"
  fi
  code=$?
  set -e
  local took=$((SECONDS - started))
  if [ "$pulse" = 1 ]; then
    sfx/tests/pulse_daemon.sh stop "$home/runtime" >/dev/null 2>&1 || true
  fi
  if [ "$code" -ne 0 ]; then
    echo "run-benchmarks: $name ($display) ended with exit code $code"
    failed+=("$name ($display)")
  fi
  summary+=("$(printf '%-22s %-9s %4d s  exit %d' "$name" "$display" "$took" "$code")")
  rm -rf "$home"
}

# The engine libraries, per call (Google Benchmark).
for program in bench_kit bench_security bench_mme bench_core bench_how_to_play bench_midi_streams; do
  run "$program" offscreen "$bench/$program"
done
run bench_osc offscreen "$bench/bench_osc"

# Decoding, the pitch and tempo filter, the audio output.
run ogg_decode offscreen "$bench/ogg_decode" "$demo/sources/1-overture.ogg" --output /dev/null
run audio_stretch offscreen "$bench/audio_stretch"
run audio_latency offscreen "$bench/audio_latency" "${seconds_arg[@]}"

# MIDI timing: the clock, a show through the interface object, a pedal, captures.
run midi_clock_timing offscreen "$bench/midi_clock_timing" "${seconds_arg[@]}"
run midi_show_play offscreen "$bench/midi_show_play" "${seconds_arg[@]}"
run pedal_latency offscreen "$bench/pedal_latency" "${seconds_arg[@]}"
run midi_capture offscreen "$bench/midi_capture"

# Effects, on the private audio daemon.
run sfx_latency offscreen --pulse "$bench/sfx_latency"
run sfx_screens_bench offscreen --pulse "$bench/sfx_screens_bench"
run sfx_screens_bench xvfb --pulse "$bench/sfx_screens_bench"

# The windows: offscreen, then on a virtual X display.
for display in offscreen xvfb; do
  run timeline_bench "$display" "$bench/timeline_bench" "${seconds_arg[@]}"
  run timeline_edit_bench "$display" "$bench/timeline_edit_bench"
  run edit_tool_bench "$display" "$bench/edit_tool_bench"
  run mixer_rebuild "$display" "$bench/mixer_rebuild"
  run score_view_bench "$display" "$bench/score_view_bench"
  run program_start_bench "$display" "$bench/program_start_bench" "${seconds_arg[@]}"
done
# It needs a display: the program and the bare window run as X clients.
run idle_window_cpu xvfb "$bench/idle_window_cpu" "${seconds_arg[@]}"

echo
echo "== times =="
printf '%s\n' "${summary[@]}"
# A benchmark added to bench/ without a line here is named, not silently left out.
for program in "$bench"/*; do
  if [ ! -f "$program" ] || [ ! -x "$program" ]; then
    continue
  fi
  if [ -z "${ran[$(basename "$program")]:-}" ]; then
    echo "run-benchmarks: $(basename "$program") was built but is not run by this script"
    failed+=("$(basename "$program") (not run)")
  fi
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "run-benchmarks: these failed: ${failed[*]}"
  exit 1
fi
