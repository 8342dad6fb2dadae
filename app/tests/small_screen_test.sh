#!/usr/bin/env bash
# The program on a 1366 by 768 screen, as on a small show laptop (or on SCREEN, such as
# one 1000 pixels high, where the second copy's window goes against the bottom edge), with
# a window manager:
# two copies on one data folder, the second opened while the first is on screen. Each
# copy's main window lies, frame and all, inside the screen, and its status line (what
# start-up found: no MIDI device here) is on the screen as a viewer of the whole screen
# sees it (xwd -root, as a screen-sharing server reads the display); so does the second
# copy's message that the show is open in another copy. Both copies end with exit code 0
# on SIGTERM.
#
#   small_screen_test.sh PROGRAM DEMO_SHOW_FOLDER SCRATCH_FOLDER WALK_SHOT [SCREEN]
set -Eeuo pipefail

program=$1
demo=$2
scratch=$3
shot=$4
screen=${5:-1366x768}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
title="Vel|ora - Harbour Lights - Qarn Demo Company"
status_colour=FFD700 # the status line's text

rm -rf "$scratch"
mkdir -p "$scratch/data" "$scratch/runtime" "$scratch/cache" "$scratch/sys" "$scratch/shots"
chmod 0700 "$scratch/runtime"
"$root/scripts/install-demo-show.sh" "$scratch/data" "$demo"

# shellcheck source=../../testing/x_session.sh
. "$root/testing/x_session.sh"
declare -A pid=() window=()
trap 'session_stop_all pid' EXIT
trap 'fail "line $LINENO: \"$BASH_COMMAND\" failed"' ERR

fail() {
  trap - ERR
  echo "FAILED: $*"
  session_print_outputs "$scratch"
  if xwd -root -silent >"$scratch/shots/failed.xwd" 2>/dev/null &&
    "$shot" png "$scratch/shots/failed.xwd" "$scratch/failed.png" 2>/dev/null; then
    echo "screen: $scratch/failed.png"
  fi
  exit 1
}

x_session_start "$scratch/x" "${screen}x24" || { echo "FAILED: no X session"; exit 1; }

start() { # NAME
  QT_QPA_PLATFORM=xcb XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/runtime" XDG_DATA_DIRS="$scratch/sys" \
    XDG_CACHE_HOME="$scratch/cache/$1" QARN_MIDI_BACKEND=virtual "${owned[@]}" "$program" \
    >"$scratch/$1.stdout" 2>"$scratch/$1.stderr" &
  pid[$1]=$!
  watched_pid=${pid[$1]} x_session_search "$1: the main window \"$title\"" --all --onlyvisible --pid "${pid[$1]}" \
    --name "^$(printf '%s' "$title" | sed 's/[|.]/\\&/g')\$" || fail "$session_problem"
  window[$1]=$x_session_found
}

inside_screen() { x_session_on_screen "$1" "$2" || fail "$session_problem"; } # WINDOW WHAT

# The bottom strip of the main window on the whole screen's picture shows the status
# line's text. A window may be drawn a moment after it is mapped: the wait looks again.
status_line_seen() { # WINDOW
  local x y w h
  read -r x y w h <<<"$(xwininfo -id "$1" | sed -n 's/.*Absolute upper-left [XY]: *//p; s/.*\(Width\|Height\): *//p' | paste -sd ' ')"
  xwd -root -silent >"$scratch/shots/screen.xwd" 2>/dev/null &&
    shot_count "$scratch/shots/screen.xwd" "$x" $((y + h - 24)) "$w" 24 "$status_colour" 40 && [ "$pixels" -gt 40 ]
}

start first
watched_pid=${pid[first]} session_wait "first: its status line on the screen" status_line_seen "${window[first]}" ||
  fail "$session_problem"
inside_screen "${window[first]}" "the first copy's main window"
echo "first: the main window and its status line are inside the $screen screen"

start second
watched_pid=${pid[second]} session_wait "second: the message that the show is open in another copy" \
  eval 'message=$(x_session_dialog velora2 "${window[first]}" "${window[second]}")' ||
  fail "$session_problem"
inside_screen "$message" "the second copy's message"
xdotool windowactivate --sync "$message" 2>/dev/null || true
xdotool key --window "$message" Return
watched_pid=${pid[second]} session_wait "second: the message to close" \
  eval '! x_session_dialog velora2 "${window[first]}" "${window[second]}" >/dev/null' || fail "$session_problem"
watched_pid=${pid[second]} session_wait "second: its status line on the screen" status_line_seen "${window[second]}" ||
  fail "$session_problem"
inside_screen "${window[second]}" "the second copy's main window"
echo "second: the main window, its message and its status line are inside the $screen screen"

for name in second first; do
  kill -TERM "${pid[$name]}"
  set +e
  wait "${pid[$name]}"
  code=$?
  set -e
  unset "pid[$name]"
  [ "$code" = 0 ] || fail "$name: exit code $code, expected 0"
done
echo "both copies closed with exit code 0"
