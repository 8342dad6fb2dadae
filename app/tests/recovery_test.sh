#!/usr/bin/env bash
# Unsaved edits outlive whatever ends the program: they are in the recovery copy a moment
# after each edit. Every wait on the copy is on the data folder itself (wait_for_path:
# the kernel tells each change), under the session's deadline.
#
# - SIGKILL after an edit: the copy appears and holds the edit. A second copy of the
#   program started meanwhile on the same data folder, on a file system that offers no
#   locks on folders (so that it takes itself for the only copy), does not offer the first one's
#   copy while that runs, and says why. The start after the kill offers it, and Restore
#   gives the edit back as the next version.
# - A save removes the copy.
# - The display server killed just after an edit, and a signal in the same moment: the
#   program ends with exit code 0 and without a crash (no sanitizer report, no SIGSEGV),
#   the edit kept. The next start offers it, and Restore gives it back.
# - "Close Without Saving" removes the copy.
#
#   recovery_test.sh PROGRAM DEMO_SHOW_FOLDER SCRATCH_FOLDER WALK_SHOT LOGPRINT WAIT_FOR_PATH NO_FLOCK
set -euo pipefail

program=$1
demo=$2
scratch=$3
shot=$4
logprint=$5
wait_for_path=$6
no_flock=$7
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

rm -rf "$scratch"
mkdir -p "$scratch/data" "$scratch/runtime" "$scratch/cache" "$scratch/sys" "$scratch/shots" "$scratch/peek"
chmod 0700 "$scratch/runtime"
"$root/scripts/install-demo-show.sh" "$scratch/data" "$demo"
data="$scratch/data/velora"
show="$data/harbour_lights"

# shellcheck source=../../testing/x_session.sh
. "$root/testing/x_session.sh"
declare -A pid=()
trap 'session_stop_all pid' EXIT
trap 'fail "line $LINENO: \"$BASH_COMMAND\" failed"' ERR

run=""
fail() {
  trap - ERR
  echo "FAILED ($run): $*"
  session_print_outputs "$scratch"
  ls -l "$data"
  exit 1
}

if command -v pulseaudio >/dev/null; then
  audio_session_start "$scratch/runtime" >/dev/null || { echo "FAILED: no audio daemon"; exit 1; }
fi
# Two displays: the second is killed under the program on it.
x_session_start "$scratch/x1" || { echo "FAILED: no X session"; exit 1; }
first_display=$DISPLAY
x_session_start "$scratch/x2" || { echo "FAILED: no second X session"; exit 1; }
second_display=$DISPLAY
second_server=${x_session_pids[1]}

start() { # NAME DISPLAY [VARIABLE=VALUE...]
  run=$1
  DISPLAY=$2
  export DISPLAY
  shift 2
  env QT_QPA_PLATFORM=xcb XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/runtime" XDG_DATA_DIRS="$scratch/sys" \
    XDG_CACHE_HOME="$scratch/cache/$run" QARN_MIDI_BACKEND=virtual "$@" "${owned[@]}" "$program" \
    >"$scratch/$run.stdout" 2>"$scratch/$run.stderr" &
  pid[$run]=$!
}
wait_for() { watched_pid=${pid[$run]} session_wait "$@" || fail "$session_problem"; }
said() { session_said "$scratch/$run.$1" "$2"; } # stdout|stderr LINE
# Waits for the program's end: its exit code in $code.
ended() {
  program_gone() { ! kill -0 "${pid[$run]}" 2>/dev/null; }
  session_wait "$run to end" program_gone || fail "$session_problem"
  set +e
  wait "${pid[$run]}"
  code=$?
  set -e
  unset "pid[$run]"
}

# The run's recovery copy: named with its writer's pid.
copy_of() { echo "harbour_lights-unsaved-*.$1.recovery"; } # PID
copy_appears() { # WHAT: the name in $copy
  copy=$("$wait_for_path" "$test_deadline" "$data" "$(copy_of "${pid[$run]}")" appears "${pid[$run]}") ||
    fail "no recovery copy within ${test_deadline} s of $1 (wait_for_path: $?)"
}
copy_gone() { # WHAT
  "$wait_for_path" "$test_deadline" "$data" "$copy" gone "${pid[$run]}" >/dev/null ||
    fail "the recovery copy $copy is still there ${test_deadline} s after $1 (wait_for_path: $?)"
}
# The events of a change log, as the log printer reads it (with the show's key).
events_of() { # CHANGE_LOG_OR_SHOW_FOLDER OUT
  local from=$1
  if [ -f "$from" ]; then
    cp -p "$show/showkey.json" "$scratch/peek/" 2>/dev/null || true
    cp "$from" "$scratch/peek/Copy-9.9.logdata"
    from="$scratch/peek/Copy-9.9.logdata"
  fi
  "$logprint" "$from" >"$2.all" 2>&1 || fail "$1 cannot be read as a change log: $(head -c 300 "$2.all")"
  grep -v '^log ' "$2.all" >"$2"
}

# --- The main window and its event list, as a user sees them.
title="Vel|ora - Harbour Lights - Qarn Demo Company"
title_pattern="^$(printf '%s' "$title" | sed 's/[|.]/\\&/g')\$"
window=""
main_window() {
  watched_pid=${pid[$run]} x_session_search "the main window" --onlyvisible --name "$title_pattern" ||
    fail "$session_problem"
  window=$x_session_found
}
dump() { xwd -id "$window" -silent >"$scratch/shots/$1.xwd" 2>/dev/null; }
differs() { # DUMP X Y W H MORE_THAN: the main window now differs from the dump there
  dump now && shot_differ "$scratch/shots/now.xwd" "$scratch/shots/$1.xwd" "$2" "$3" "$4" "$5" && [ "$pixels" -gt "$6" ]
}
# The show is loaded and drawn: the vamp badge (deep sky blue) under the song title,
# moved right by the album art when the show has some.
badge_x=465
[ -f "$show/AlbumArtwork.jpg" ] && badge_x=510
drawn() {
  dump now && shot_count "$scratch/shots/now.xwd" "$badge_x" 115 170 28 088DB9 30 && [ "$pixels" -gt 300 ]
}
keys() {
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  xdotool key --delay 60 "$@"
}
# The event list's first row chosen, then Delete, as a user deletes an event.
delete_first_row() {
  dump before
  xdotool mousemove --window "$window" 1140 504 click 1
  wait_for "the row to be chosen" differs before 910 460 456 285 100
  dump chosen
  keys Delete
  wait_for "the event list without the row" differs chosen 910 460 456 285 1000
}
# A message or question of the program over its main window, drawn and with the
# keyboard: in $found.
found=""
question_found() { found=$(x_session_dialog velora2 "$window") && [ -n "$found" ]; }
question_drawn() { x_session_drawn "$found" 40 30; }
# Presses keys in the question once it is drawn and has the keyboard.
press() { # WHAT KEY...
  wait_for "$1" question_found
  wait_for "$1 to be drawn" question_drawn
  xdotool windowactivate --sync "$found" 2>/dev/null || xdotool windowfocus --sync "$found" 2>/dev/null || true
  xdotool key --delay 60 "${@:2}"
}
answer() { # WHAT KEY...
  press "$@"
  wait_for "$1 to close" x_session_window_gone "$found"
}
newest_log() { ls "$show"/*.logdata | sort -V | tail -n 1; }
# The start's notice of a kept copy, on standard output, answered with Return: Restore,
# which saves the copy as the next version of the log ($restored) and opens it.
restore_offered() { # COPY
  wait_for "the offer of $1 on standard output" offered "$1"
  local saved
  saved=$(newest_log)
  answer "the \"Unsaved Edits Kept\" notice" Return
  answer "the \"Edits Restored\" message" Return
  [ ! -e "$data/$1" ] || fail "the restored copy $1 is still there"
  restored=$(newest_log)
  [ "$restored" != "$saved" ] || fail "Restore saved no new version"
}
offered() { grep -q "^The edits left unsaved when the program ended on .* are kept in $data/$1\. " "$scratch/$run.stdout"; }

# --- SIGKILL after an edit; a second copy meanwhile.
start first "$first_display"
main_window
wait_for "the show to be drawn" drawn
events_of "$show" "$scratch/saved.txt"
delete_first_row
copy_appears "the edit"
first_copy=$copy
events_of "$data/$first_copy" "$scratch/first_copy.txt"
grep -q "^song 1 @ 0-3840 " "$scratch/saved.txt" || fail "the saved change log lacks the vamp"
! grep -q "^song 1 @ 0-3840 " "$scratch/first_copy.txt" || fail "the recovery copy lacks the edit (the vamp is still there)"
[ "$(wc -l <"$scratch/first_copy.txt")" = "$(($(wc -l <"$scratch/saved.txt") - 1))" ] ||
  fail "the recovery copy differs from the saved log by more than the deleted event"
echo "first: the unsaved edit is in $first_copy"

# The second copy cannot lock the data folder and goes on as if it were the only one;
# the first copy's pid in the copy's name keeps it from offering the copy.
start second "$first_display" LD_PRELOAD="$no_flock" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
wait_for "the copy the first copy writes passed over, on standard output" said stdout \
  "The recovery copy $data/$first_copy may hold the unsaved edits of another copy of the program that still runs (the data folder cannot be locked, and a process with its writer's id runs); it is not offered while that process runs."
kill -TERM "${pid[second]}"
ended
[ "$code" = 0 ] || fail "exit code $code after SIGTERM, expected 0"
! grep -q "^The edits left unsaved" "$scratch/second.stdout" || fail "the second copy offered the copy the first copy writes"
echo "second: does not offer the copy of the first copy, which runs"

run=first
kill -KILL "${pid[first]}"
ended
[ -f "$data/$first_copy" ] || fail "the recovery copy went with the killed program"

# --- The next start offers it; Restore gives it back. Then a save removes the copy of
# a further edit, and the display is killed after one more.
start third "$second_display"
main_window
restore_offered "$first_copy"
events_of "$restored" "$scratch/restored.txt"
cmp -s "$scratch/first_copy.txt" "$scratch/restored.txt" ||
  fail "the version Restore saved, $(basename "$restored"), is not the killed program's edit: $(diff "$scratch/first_copy.txt" "$scratch/restored.txt" | head -5)"
echo "third: offered the killed program's edit; Restore saved it as $(basename "$restored")"

# The list shows the restored version (the message came once it was loaded).
delete_first_row
copy_appears "an edit after the restore"
saved=$(newest_log)
keys ctrl+s
copy_gone "the save"
answer "the \"Save Complete\" message" Return
[ "$(newest_log)" != "$saved" ] || fail "Ctrl+S saved no new version"
echo "third: a save removed the recovery copy"

events_of "$show" "$scratch/third_saved.txt"
delete_first_row
# At once: the edit may not be in the copy yet. A signal comes in the same moment, as
# when a session ends.
kill -KILL "$second_server"
kill -TERM "${pid[third]}"
{ wait "$second_server"; } 2>/dev/null || true
# Its waits no longer watch the server that is gone.
x_session_pids=("${x_session_pids[0]}")
ended
[ "$code" = 0 ] || fail "exit code $code after the display was killed, expected 0"
if grep -n -i -E "AddressSanitizer|LeakSanitizer|SEGV|Segmentation fault|runtime error" "$scratch/third.stderr"; then
  fail "the program did not end cleanly when its display was killed"
fi
said stderr "The display is gone: the program ends." || fail "the program did not say that its display is gone"
grep -q "^The unsaved edits are kept in $data/harbour_lights-unsaved-.*\.recovery; the next start offers to restore them\.$" \
  "$scratch/third.stderr" || fail "the program did not say where its edits are kept"
third_copy=$(sed -n "s|^The unsaved edits are kept in $data/\(.*\.recovery\); .*|\1|p" "$scratch/third.stderr" | tail -n 1)
[ -f "$data/$third_copy" ] || fail "the recovery copy $third_copy is not there"
events_of "$data/$third_copy" "$scratch/third_copy.txt"
[ "$(wc -l <"$scratch/third_copy.txt")" = "$(($(wc -l <"$scratch/third_saved.txt") - 1))" ] ||
  fail "the recovery copy does not hold the edit made just before the display was killed"
echo "third: ended without a crash when its display was killed, the edit kept in $third_copy"

# --- The next start offers it; Restore gives it back. "Close Without Saving" then
# removes the copy of a further edit.
start fourth "$first_display"
main_window
restore_offered "$third_copy"
events_of "$restored" "$scratch/restored.txt"
cmp -s "$scratch/third_copy.txt" "$scratch/restored.txt" ||
  fail "the version Restore saved is not the edit kept as the display went"
echo "fourth: offered the edit kept as the display went; Restore saved it as $(basename "$restored")"

delete_first_row
copy_appears "an edit"
kill -HUP "${pid[fourth]}"
# The question opens on "Save and Close"; Shift+Tab goes to "Close Without Saving".
press "the \"Unsaved Changes\" prompt" shift+Tab space
ended
[ "$code" = 0 ] || fail "exit code $code after \"Close Without Saving\", expected 0"
[ ! -e "$data/$copy" ] || fail "\"Close Without Saving\" left the recovery copy $copy"
[ "$(newest_log)" = "$restored" ] || fail "\"Close Without Saving\" saved a version"
echo "fourth: \"Close Without Saving\" removed the recovery copy"
