#!/usr/bin/env bash
# The signals that end a program started from a terminal close this one as its window's
# close request does: it ends with exit code 0 and the mixer settings saved in the show
# folder. Each of SIGTERM, SIGINT, SIGHUP, SIGQUIT and SIGUSR1 comes at the very start (it
# is pending as the program starts: pending_signal_start), and SIGHUP (the terminal
# closed) also comes while the main window is shown. Then with an edit unsaved: SIGHUP
# brings the "Unsaved Changes" prompt, and a SIGTERM while no one answers it ends the
# program with code 0, the edit kept in a recovery copy in the data folder that the
# next start names; Escape on the next start's notice about it keeps it. Two different signals sent back to back count as two
# (the same signal sent twice before it is taken is one to the system): the second ends the
# program as a later one does. When no recovery copy can be made (the data folder is
# gone), the second signal leaves the program open and says why; once the folder is
# back, the next signal keeps the edit and ends it.
#
#   close_signals_test.sh PROGRAM PENDING_SIGNAL_START DEMO_SHOW_FOLDER SCRATCH_FOLDER WALK_SHOT LOGPRINT
set -euo pipefail

program=$1
pending=$2
demo=$3
scratch=$4
shot=$5
logprint=$6
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

rm -rf "$scratch"
mkdir -p "$scratch/data" "$scratch/runtime" "$scratch/cache" "$scratch/sys"
chmod 0700 "$scratch/runtime"
"$root/scripts/install-demo-show.sh" "$scratch/data" "$demo"
show="$scratch/data/velora/harbour_lights"
mixer="$show/mixersettings"

# shellcheck source=../../testing/x_session.sh
. "$root/testing/x_session.sh"
trap session_stop EXIT
# A command that fails outside a check says where, instead of ending the test silently.
trap 'fail "line $LINENO: \"$BASH_COMMAND\" failed"' ERR
x_session_start "$scratch" || { echo "FAILED: no X session"; exit 1; }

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
    XDG_CACHE_HOME="$scratch/cache" QARN_MIDI_BACKEND=virtual "${owned[@]}" "$@" >"$scratch/$run.stdout" 2>"$scratch/$run.stderr" &
  program_pid=$!
}

# Waits for the program's end and checks the orderly close.
expect_closed() { # WHAT
  program_ended() { ! kill -0 "$program_pid" 2>/dev/null; }
  session_wait "the program to end after $1" program_ended || fail "$session_problem"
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
title_pattern="^$(printf '%s' "$title" | sed 's/[|.]/\\&/g')\$"

for signal in TERM INT HUP QUIT USR1; do
  start "start_$signal" "$pending" "$signal" "$program"
  expect_closed "SIG$signal at its start"
done

# The terminal it was started from closes while it runs.
start running_HUP "$program"
watched_pid=$program_pid x_session_search "the main window" --onlyvisible --name "$title_pattern" ||
  fail "$session_problem"
kill -HUP "$program_pid"
expect_closed "SIGHUP while its window is shown"

# --- An unsaved edit, and no one to answer for it.
data="$scratch/data/velora"
copies() { find "$data" -maxdepth 1 -name '*.recovery' | sort; }
mkdir -p "$scratch/shots"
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
# A question window of the program over its main window (its caption is empty: the
# title is drawn inside it).
question_shown() { x_session_dialog velora2 "$window" >/dev/null; }
# One xdotool waits for it, where a poll would start one every round.
main_window() {
  watched_pid=$program_pid x_session_search "the main window" --onlyvisible --name "$title_pattern" || return 1
  window=$x_session_found
}
copy_written() { [ -n "$(copies)" ]; }

# Starts the program (as run NAME) and deletes the event list's first row, as a user does.
start_with_an_edit() { # NAME
  start "$1" "$program"
  main_window || fail "$session_problem"
  watched_pid=$program_pid session_wait "the show to be drawn" drawn || fail "$session_problem"
  # The event list's first row (the vamp of song 1) chosen, then Delete.
  dump before
  xdotool mousemove --window "$window" 1140 504 click 1
  watched_pid=$program_pid session_wait "the row to be chosen" differs before 910 460 456 285 100 || fail "$session_problem"
  dump chosen
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  xdotool key Delete
  watched_pid=$program_pid session_wait "the event list without the row" differs chosen 910 460 456 285 1000 ||
    fail "$session_problem"
}

[ -z "$(copies)" ] || fail "a recovery copy before any edit: $(copies)"
start_with_an_edit unanswered
kill -HUP "$program_pid"
watched_pid=$program_pid session_wait "the \"Unsaved Changes\" prompt" question_shown ||
  fail "$session_problem"
watched_pid=$program_pid session_wait "the recovery copy" copy_written || fail "$session_problem"
kill -TERM "$program_pid"
expect_closed "SIGHUP and then SIGTERM with the prompt unanswered"
[ "$(copies | wc -l)" = 1 ] || fail "expected one recovery copy, found: $(copies)"
copy=$(copies)
grep -qF "kept in $copy" "$scratch/$run.stderr" || fail "standard error does not name the recovery copy $copy"
# The copy holds the edit: read as a change log of the show (with the show's key).
mkdir -p "$scratch/peek"
if [ -f "$show/showkey.json" ]; then cp -p "$show/showkey.json" "$scratch/peek/"; fi
cp "$copy" "$scratch/peek/Copy-9.9.logdata"
"$logprint" "$show" >"$scratch/saved.txt" || fail "the saved change log cannot be read"
"$logprint" "$scratch/peek/Copy-9.9.logdata" >"$scratch/kept.txt" 2>&1 || fail "the recovery copy cannot be read: $(cat "$scratch/kept.txt")"
grep -q "^song 1 @ 0-3840 " "$scratch/saved.txt" || fail "the saved change log lacks the vamp: $(head -n 3 "$scratch/saved.txt")"
! grep -q "^song 1 @ 0-3840 " "$scratch/kept.txt" || fail "the recovery copy lacks the edit (the vamp is still there)"
[ "$(wc -l <"$scratch/kept.txt")" = "$(($(wc -l <"$scratch/saved.txt") - 1))" ] ||
  fail "the recovery copy differs from the saved log by more than the deleted event"
echo "$run: the unsaved edit is kept in $(basename "$copy")"

# The next start names it, and leaves it where it is.
start next_start "$program"
main_window || fail "$session_problem"
watched_pid=$program_pid session_wait "the \"Unsaved Edits Kept\" notice" question_shown ||
  fail "$session_problem"
grep -qF "$copy" "$scratch/$run.stdout" || fail "the next start does not name $copy"
kill -TERM "$program_pid"
expect_closed "SIGTERM with the notice open"
[ -f "$copy" ] || fail "the recovery copy went without the user's word"
echo "$run: the next start names the recovery copy"

# Escape on that notice is Not Now: the copy stays, and the start after offers it again.
start escape_notice "$program"
main_window || fail "$session_problem"
# The notice's window kept as it is found: a second look may miss it for a moment on a
# busy display, and a failed assignment would end the test without a word.
notice=""
notice_found() { notice=$(x_session_dialog velora2 "$window") && [ -n "$notice" ]; }
watched_pid=$program_pid session_wait "the \"Unsaved Edits Kept\" notice" notice_found ||
  fail "$session_problem"
notice_drawn() { x_session_drawn "$notice" 40 30; }
watched_pid=$program_pid session_wait "the notice to be drawn" notice_drawn || fail "$session_problem"
xdotool windowactivate --sync "$notice" 2>/dev/null || xdotool windowfocus --sync "$notice" 2>/dev/null || true
xdotool key Escape
notice_gone() { ! question_shown; }
watched_pid=$program_pid session_wait "the notice to close on Escape" notice_gone || fail "$session_problem"
[ -f "$copy" ] || fail "Escape on the \"Unsaved Edits Kept\" notice deleted the recovery copy $copy"
kill -TERM "$program_pid"
expect_closed "SIGTERM after Escape on the notice"
start escape_notice_again "$program"
main_window || fail "$session_problem"
watched_pid=$program_pid session_wait "the \"Unsaved Edits Kept\" notice again" question_shown ||
  fail "$session_problem"
kill -TERM "$program_pid"
expect_closed "SIGTERM with the notice open again"
echo "$run: Escape on the notice keeps the recovery copy for the next start"

# --- Two different signals sent back to back: the second ends the program as a later one does.
# Both come while it is stopped, so both are there before it reads either, however busy
# the machine is.
rm -f "$data"/*.recovery
start_with_an_edit back_to_back
kill -STOP "$program_pid"
kill -HUP "$program_pid"
kill -TERM "$program_pid"
kill -CONT "$program_pid"
expect_closed "SIGHUP and SIGTERM sent back to back"
[ "$(copies | wc -l)" = 1 ] || fail "expected one recovery copy, found: $(copies)"
grep -qF "kept in $(copies)" "$scratch/$run.stderr" || fail "standard error does not name the recovery copy"
echo "$run: the second of two signals sent back to back ended the program"

# --- No recovery copy can be made: the data folder is gone when the signal comes.
rm -f "$data"/*.recovery
start_with_an_edit no_copy
mv "$data" "$data.gone"
told() { grep -qF "$1" "$scratch/$run.stderr"; }
kill -HUP "$program_pid"
watched_pid=$program_pid session_wait "the \"Unsaved Changes\" prompt" question_shown ||
  fail "$session_problem"
watched_pid=$program_pid session_wait "the failed recovery copy to be told" \
  told "The unsaved edits cannot be kept in a recovery copy in " || fail "$session_problem"
kill -TERM "$program_pid"
watched_pid=$program_pid session_wait "the program to say it stays open" told "The program stays open: " ||
  fail "$session_problem"
kill -0 "$program_pid" 2>/dev/null || fail "the program ended with the edit kept nowhere"
mv "$data.gone" "$data"
kill -TERM "$program_pid"
expect_closed "a third signal, once the data folder was back"
[ "$(copies | wc -l)" = 1 ] || fail "expected one recovery copy once the folder was back, found: $(copies)"
echo "$run: with no recovery copy possible, the program stayed open until one was made"
