#!/usr/bin/env bash
# The display killed under the program while it plays, after a mute and a click level
# set while another copy of the program holds the general settings' lock: the program
# ends with exit code 0 as a close no one answers ends it, as far as it can without the
# window. Every port it played on gets its notes off after the last note it sent (the
# program records what it sends on the virtual MIDI backend); the mix, whose lock is
# free, is saved with the mute; standard error says the general settings are not saved,
# and the next start, the lock let go, says so with the reason.
#
#   lost_display_test.sh PROGRAM DEMO_SHOW_FOLDER SCRATCH_FOLDER WALK_SHOT
set -euo pipefail

program=$1
demo=$2
scratch=$3
shot=$4
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

rm -rf "$scratch"
mkdir -p "$scratch/data" "$scratch/runtime" "$scratch/cache" "$scratch/sys" "$scratch/shots"
chmod 0700 "$scratch/runtime"
"$root/scripts/install-demo-show.sh" "$scratch/data" "$demo"
data="$scratch/data/velora"
show="$data/harbour_lights"
general="$data/general_settings.qarn"
record="$scratch/sent.txt"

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
  exit 1
}

start() { # NAME
  run=$1
  env QT_QPA_PLATFORM=xcb XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/runtime" XDG_DATA_DIRS="$scratch/sys" \
    XDG_CACHE_HOME="$scratch/cache/$run" QARN_MIDI_BACKEND=virtual QARN_TEST_MIDI_RECORD="$record" "${owned[@]}" \
    "$program" >"$scratch/$run.stdout" 2>"$scratch/$run.stderr" &
  pid[$run]=$!
}
wait_for() { watched_pid=${pid[$run]} session_wait "$@" || fail "$session_problem"; }
said() { session_said "$scratch/$run.$1" "$2"; } # stdout|stderr LINE
ended() {
  program_gone() { ! kill -0 "${pid[$run]}" 2>/dev/null; }
  session_wait "$run to end" program_gone || fail "$session_problem"
  set +e
  wait "${pid[$run]}"
  code=$?
  set -e
  unset "pid[$run]"
}

title="Vel|ora - Harbour Lights - Qarn Demo Company"
title_pattern="^$(printf '%s' "$title" | sed 's/[|.]/\\&/g')\$"
window=""
main_window() {
  watched_pid=${pid[$run]} x_session_search "the main window" --onlyvisible --name "$title_pattern" ||
    fail "$session_problem"
  window=$x_session_found
}
dump() { xwd -id "$window" -silent >"$scratch/shots/$1.xwd" 2>/dev/null; }
differs() { # DUMP X Y W H MORE_THAN
  dump now && shot_differ "$scratch/shots/now.xwd" "$scratch/shots/$1.xwd" "$2" "$3" "$4" "$5" && [ "$pixels" -gt "$6" ]
}
badge_x=465
[ -f "$show/AlbumArtwork.jpg" ] && badge_x=510
drawn() {
  dump now && shot_count "$scratch/shots/now.xwd" "$badge_x" 115 170 28 088DB9 30 && [ "$pixels" -gt 300 ]
}
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; } # X Y
keys() {
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  xdotool key --delay 60 "$@"
}

x_session_start "$scratch/x1" || { echo "FAILED: no X session"; exit 1; }
# Another copy of the program saving the general settings, and holding on (flock(2), as
# the program locks); the command that waits dies with it.
"${owned[@]}" flock "$general.save-lock" "${owned[@]}" sleep 100000 &
holder=$!
lock_held() { ! flock -n "$general.save-lock" true 2>/dev/null; }
lock_free() { flock -n "$general.save-lock" true 2>/dev/null; }
session_wait "the other copy to hold the lock" lock_held || fail "$session_problem"
server=${x_session_pids[0]}
start first
main_window
wait_for "the show to be drawn" drawn
[ ! -e "$show/mixersettings" ] || fail "the demo show came with mixer settings"

# The Bass muted in the mixer (its "M").
dump before_mute
click 487 694
wait_for "the Bass's mute to be drawn" differs before_mute 479 686 16 16 60
# The click level set lower: a click on the click volume slider's track.
dump before_click
click 600 491
wait_for "the click level to be drawn" differs before_click 583 481 160 20 20
# Playing: the beat shown moves on.
dump before_play
keys space
wait_for "the song to play" differs before_play 700 80 160 40 50

kill -KILL "$server"
{ wait "$server"; } 2>/dev/null || true
x_session_pids=()
ended
[ "$code" = 0 ] || fail "exit code $code after the display was killed, expected 0"
if grep -n -i -E "AddressSanitizer|SEGV|Segmentation fault|runtime error" "$scratch/first.stderr"; then
  fail "the program did not end cleanly when its display was killed"
fi
said stderr "The display is gone: the program ends." || fail "the program did not say that its display is gone"
grep -q "^The general settings changed in this run are not saved; the next start says so\. .*$general\.save-lock" \
  "$scratch/first.stderr" || fail "standard error does not say that the general settings are not saved, and why"

# Every port a note went out on: its notes off (controller 123) after its last note.
[ -s "$record" ] || fail "no record of what the program sent"
awk '
  { port = $1; type = substr($2, 1, 1) }
  type == "9" && $4 != "00" { last_note[port] = NR }
  type == "b" && $3 == "7b" { last_off[port] = NR }
  END {
    notes = 0
    for (port in last_note) {
      notes++
      if (!(port in last_off) || last_off[port] < last_note[port]) { print "port " port ": no notes off after its last note"; bad = 1 }
    }
    if (notes == 0) { print "no note was sent"; bad = 1 }
    exit bad
  }' "$record" >"$scratch/notes_off.txt" || fail "$(cat "$scratch/notes_off.txt")"
echo "first: ended when its display was killed, every port's notes off after its last note"

# The mix was saved: a run that reads it shows the mute (the file is there, whole).
[ -s "$show/mixersettings" ] || fail "the mix with the mute was not saved"
echo "first: the mix was saved"

# --- The lock let go: the next start says what was not saved, and why.
kill "$holder"
{ wait "$holder"; } 2>/dev/null || true
session_wait "the other copy to let go" lock_free || fail "$session_problem"
x_session_start "$scratch/x2" || { echo "FAILED: no second X session"; exit 1; }
start second
main_window
notice="WARNING: When the program last closed, its display was gone, and the general settings changed in that run were not saved. The general settings are not saved yet: another copy of the program holds their lock $general.save-lock; they are saved once it lets go."
wait_for "the notice of the settings not saved on standard output" said stdout "$notice"
[ ! -e "$general.notice" ] || fail "the notice is still kept for a later start"
kill -TERM "${pid[second]}"
ended
[ "$code" = 0 ] || fail "exit code $code after SIGTERM, expected 0"
echo "second: named the general settings the display's loss left unsaved"
