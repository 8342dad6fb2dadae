#!/usr/bin/env bash
# Installs what is missing, builds the release configuration (build/release), installs
# the demo show as the current show of a data folder of its own under the build tree
# (build/release/run-data, handed to the program as XDG_DATA_HOME, so the user's own
# data stays untouched) with `qarn-showbuild install`, the step that installs any
# built show; installs the demo's sound effects in a system data folder of its own
# (build/release/run-system-data, first in XDG_DATA_DIRS) and starts the program.
# Without a display it runs on a virtual one (Xvfb) and says so.
#
# The demo is installed only when it is not there yet or its show data is not this
# build's; change logs saved there are kept either way. To start afresh, remove
# build/release/run-data.
#
#   ./run.sh [program arguments]

# Installs the demo show into DATA_HOME unless this build's show is already there, with
# the show builder's install, which keeps the user's files in the folder it replaces
# (the change logs saved there rewritten for the new build's show key, the mix, the
# output paths' devices).
install_demo_once() {
  local data=$1 demo=$2 builder=$3
  local folder="$data/velora/harbour_lights"
  local built installed
  built=$(ls "$demo"/*.showdata 2>/dev/null | head -n 1 || true)
  installed="$folder/$(basename "${built:-none}")"
  if [ -n "$built" ] && [ -f "$data/velora/current_show.json" ] && cmp -s "$built" "$installed"; then
    echo "run.sh: the demo show is installed; saved edits are kept (remove $data to start afresh)"
    return 0
  fi
  "$builder" install "$demo" "$data"
}

# Sourced (by its test), it only defines the function above.
if [ "${BASH_SOURCE[0]}" != "$0" ]; then
  return 0
fi

set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh

export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
jobs=${QARN_JOBS:-$(nproc)}

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$jobs" --target velora2 demo_show qarn-showbuild

data="$PWD/build/release/run-data"
install_demo_once "$data" "$PWD/build/release/demo/show" "$PWD/build/release/tools/showbuild/qarn-showbuild"
export XDG_DATA_HOME="$data"
# The demo's sound effects are installed effects: the program reads them from the first
# system data folder, so a folder of our own goes first.
system_data="$PWD/build/release/run-system-data"
scripts/install-demo-effects.sh "$system_data" "$PWD/build/release/demo/effects"
export XDG_DATA_DIRS="$system_data:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"

if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR="$PWD/build/release/run-runtime"
  mkdir -p "$XDG_RUNTIME_DIR"
  chmod 0700 "$XDG_RUNTIME_DIR"
fi

program=build/release/app/velora2
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$program" "$@"
fi

# No display: a virtual X server of its own, on a display number it picks itself.
# SIGTERM or SIGINT to this script closes the program as its window's close would,
# then stops the server; the script ends with the program's exit code.
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 1 300); do
  [ -s "$display_file" ] && break
  sleep 0.1
done
export DISPLAY=":$(tr -d '\n' <"$display_file")"
rm -f "$display_file"
echo "run.sh: no display; the program runs on the virtual X display $DISPLAY (Xvfb)"

"$program" "$@" &
program_pid=$!
trap 'kill -TERM "$program_pid" 2>/dev/null || true' TERM INT
code=0
while true; do
  set +e
  wait "$program_pid"
  code=$?
  set -e
  # A trapped signal interrupts wait; wait again until the program has ended.
  kill -0 "$program_pid" 2>/dev/null || break
done
kill "$xvfb_pid" 2>/dev/null || true
wait "$xvfb_pid" 2>/dev/null || true
echo "run.sh: the program ended with exit code $code"
exit "$code"
