#!/usr/bin/env bash
# Two copies of the program, in an X server of the test's own with a window manager,
# driven with xdotool, on a disk made slow for change logs (every flush of one takes
# seconds: slow_fsync), so that saves started moments apart overlap.
#
# Same data folder: the second copy says that the show is open in another copy and
# leaves editing off; when the first copy dies (SIGKILL) it switches editing on, and a
# copy started after that says nothing: a dead copy blocks nothing.
# Same show folder from two data folders: each copy makes an edit of its own (the
# repeat's count in one, the vamp's in the other) and both save (Ctrl+S) in the same
# moment: two change logs result, 1.1 and 1.2, each holding its own copy's edit and
# the version it is named after; neither save fails. Every copy ends with exit code 0.
#
#   two_copies_test.sh PROGRAM DEMO_SHOW_FOLDER SCRATCH_FOLDER SLOW_FSYNC WALK_SHOT LOGPRINT
set -Eeuo pipefail

program=$1
demo=$2
scratch=$3
slow_fsync=$4
shot=$5
logprint=$6
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
deadline_s=${QARN_TEST_DEADLINE:-90}
title="Vel|ora - Harbour Lights - Qarn Demo Company"
other_copy_line="Show Open in Another Copy: This show is open in another copy of the program."
editing_on_line="The other copy of the program has ended: editing is switched on."

# Where a user presses in the main window (1366 by 768) and in the tool windows.
declare -A at=(
  [row_vamp]="1140 504"   # event list, first row: the vamp 1:1-3:1
  [row_repeat]="1140 529" # event list, second row: the repeat 5:1-7:1
  [tool_plus]="99 183"    # repeat and vamp tool windows: the count's "+"
  [repeat_ok]="200 219"   # repeat tool window: "OK"
  [vamp_ok]="200 244"     # vamp tool window: "OK"
)

rm -rf "$scratch"
mkdir -p "$scratch/one" "$scratch/two" "$scratch/runtime" "$scratch/cache" "$scratch/sys" "$scratch/shots"
chmod 0700 "$scratch/runtime"
"$root/scripts/install-demo-show.sh" "$scratch/one" "$demo"
show="$scratch/one/velora/harbour_lights"
# The second data folder's show is the first one's folder (a shared show folder).
"$root/scripts/install-demo-show.sh" "$scratch/two" "$demo"
rm -rf "$scratch/two/velora/harbour_lights"
ln -s "$show" "$scratch/two/velora/harbour_lights"

# shellcheck source=../../testing/x_session.sh
. "$root/testing/x_session.sh"
declare -A pid=()
cleanup() {
  local name
  for name in "${!pid[@]}"; do kill -KILL "${pid[$name]}" 2>/dev/null || true; done
  session_stop
}
trap cleanup EXIT
trap 'fail "line $LINENO: \"$BASH_COMMAND\" failed"' ERR

fail() {
  trap - ERR
  echo "FAILED: $*"
  for f in "$scratch"/*.stdout "$scratch"/*.stderr; do
    [ -e "$f" ] && { echo "--- $(basename "$f")"; head -c 3000 "$f"; }
  done
  ls -l "$show"
  exit 1
}

wait_for() { # DESCRIPTION COMMAND...
  local what=$1
  shift
  local end=$((SECONDS + deadline_s))
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || fail "waited ${deadline_s} s for $what"
    sleep 0.1
  done
}

x_session_start "$scratch" || { echo "FAILED: no X session"; exit 1; }
# The preloaded library is not instrumented and comes before the sanitizer's runtime.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"

start() { # NAME DATA_FOLDER
  QT_QPA_PLATFORM=xcb XDG_DATA_HOME="$2" XDG_RUNTIME_DIR="$scratch/runtime" XDG_DATA_DIRS="$scratch/sys" \
    XDG_CACHE_HOME="$scratch/cache/$1" QARN_MIDI_BACKEND=virtual LD_PRELOAD="$slow_fsync" \
    QARN_TEST_SLOW_FSYNC_MS=3000 "$program" >"$scratch/$1.stdout" 2>"$scratch/$1.stderr" &
  pid[$1]=$!
  wait_for "the main window of $1" main_window "$1"
  echo "$1: the main window is shown"
}
main_window() { # NAME: its main window's id, once shown
  kill -0 "${pid[$1]}" 2>/dev/null || fail "$1 ended before its main window was shown"
  xdotool search --onlyvisible --pid "${pid[$1]}" --name "^$(printf '%s' "$title" | sed 's/[|.]/\\&/g')\$" 2>/dev/null |
    head -n 1 | grep .
}
said() { grep -qF "$2" "$scratch/$1.$3"; }

expect_closed() { # NAME
  local end=$((SECONDS + deadline_s))
  while kill -0 "${pid[$1]}" 2>/dev/null; do
    [ "$SECONDS" -lt "$end" ] || fail "$1 did not end"
    sleep 0.1
  done
  set +e
  wait "${pid[$1]}"
  local code=$?
  set -e
  unset "pid[$1]"
  [ "$code" = 0 ] || fail "$1 ended with exit code $code, expected 0"
  echo "$1: closed with exit code 0"
}

# --- Two copies on one data folder.
start first "$scratch/one"
start second "$scratch/one"
wait_for "the second copy to say that the show is open in another copy" said second "$other_copy_line" stderr
echo "the second copy says that the show is open in another copy"

# --- Two copies on one show folder from two data folders: an edit in each, saved at once.
start shared "$scratch/two"

# A window just shown takes no click until it is drawn: drawn when the place to press is
# no longer black.
drawn_at() { # WINDOW PLACE
  local x y
  read -r x y <<<"${at[$2]}"
  # Another copy's window may cover it; a covered window's dump shows what covers it.
  xdotool windowraise "$1" 2>/dev/null || true
  xwd -id "$1" -silent >"$scratch/shots/window.xwd" 2>/dev/null &&
    [ "$("$shot" count "$scratch/shots/window.xwd" $((x - 15)) $((y - 8)) 30 16 000000 8 2>/dev/null || echo 480)" -lt 100 ]
}
tool=""
tool_of() { # NAME TITLE: the copy's tool window of that title, once shown
  tool=$(xdotool search --onlyvisible --pid "${pid[$1]}" --name "^$2\$" 2>/dev/null | head -n 1 || true)
  [ -n "$tool" ]
}
tool_gone() { ! tool_of "$1" "$2"; }
click() { # WINDOW PLACE [CLICKS]
  xdotool windowactivate --sync "$1" 2>/dev/null || true
  # shellcheck disable=SC2086
  xdotool mousemove --window "$1" ${at[$2]} click --repeat "${3:-1}" --delay 80 1
}
# The count's "+" and OK in the tool window that a double-click on the row opens; the
# double-click is repeated until the window opens (the list may still be filling).
edit_count() { # NAME ROW TOOL_TITLE OK_PLACE
  local window end
  window=$(main_window "$1")
  end=$((SECONDS + deadline_s))
  until tool_of "$1" "$3"; do
    [ "$SECONDS" -lt "$end" ] || fail "$1: the \"$3\" window never opened"
    click "$window" "$2" 2
    for _ in $(seq 1 20); do tool_of "$1" "$3" && break; sleep 0.1; done
  done
  wait_for "$1's \"$3\" window to be drawn" drawn_at "$tool" tool_plus
  click "$tool" tool_plus
  click "$tool" "$4"
  wait_for "$1's \"$3\" window to close" tool_gone "$1" "$3"
  echo "$1: edited through \"$3\""
}
edit_count first row_repeat "Edit Repeat" repeat_ok
edit_count shared row_vamp "Edit Vamp" vamp_ok

logs_before=$(ls "$show"/*.logdata | wc -l)
# Ctrl+S in both, a moment apart: each save's flush takes seconds, so they overlap.
for name in first shared; do
  window=$(main_window "$name")
  xdotool windowactivate --sync "$window" 2>/dev/null || true
  xdotool key ctrl+s
done
new_logs() { [ "$(ls "$show"/*.logdata | wc -l)" -ge $((logs_before + 2)) ]; }
wait_for "two new change logs" new_logs
for name in first shared; do
  grep -q "Save Failed" "$scratch/$name.stderr" && fail "$name: the save failed"
  # Both have saved: anything they had to say at their start is said by now.
  said "$name" "$other_copy_line" stderr && fail "$name said that the show is open in another copy"
done
for version in 1.1 1.2; do
  file=$(ls "$show"/*-"$version".logdata)
  "$logprint" "$file" >"$scratch/log_$version.txt" || fail "the change log $version cannot be read"
  grep -q "^log .* $version\$" "$scratch/log_$version.txt" || fail "the file of version $version holds another version"
done
# One file holds the first copy's edit (the repeat's count 3), the other the shared copy's
# (the vamp's count 1), each without the other's.
repeat_edit="^song 1 A 7680-11520 count=3 "
vamp_edit="^song 1 @ 0-3840 count=1 "
holds() { grep -q "$2" "$scratch/log_$1.txt"; }
if holds 1.1 "$repeat_edit"; then mine=1.1 theirs=1.2; else mine=1.2 theirs=1.1; fi
holds "$mine" "$repeat_edit" && ! holds "$mine" "$vamp_edit" || fail "no change log holds the first copy's edit alone"
holds "$theirs" "$vamp_edit" && ! holds "$theirs" "$repeat_edit" || fail "no change log holds the shared copy's edit alone"
echo "both saves kept: the first copy's edit in $mine, the shared copy's in $theirs"

# --- The first copy dies: the second switches editing on; a new copy finds nothing in its way.
kill -KILL "${pid[first]}"
wait "${pid[first]}" 2>/dev/null || true
unset "pid[first]"
wait_for "the second copy to switch editing on" said second "$editing_on_line" stdout
for name in second shared; do
  kill -TERM "${pid[$name]}"
  expect_closed "$name"
done
start third "$scratch/one"
kill -TERM "${pid[third]}"
expect_closed third
said third "$other_copy_line" stderr && fail "a copy started after the other died said that the show is open in another copy"
echo "a copy that died blocks nothing"
