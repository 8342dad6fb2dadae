#!/usr/bin/env bash
# A user's walk through the built program on the demo show, in an X server of its own
# with a window manager (windows framed and placed as on a desktop), driven from outside
# with xdotool as a user would: keys and clicks at the places a user presses in the main
# window (1366 by 768) and in the tool windows, in window coordinates wherever the
# manager put them.
#
#   user_walk.sh PROGRAM DEMO_SHOW_FOLDER SCRATCH_FOLDER WALK_SHOT LOGPRINT SCREENSHOT_FOLDER [edits|tour]
#
# "edits" walks the first four runs, "tour" the fifth (on a show of its own), so each
# is a test of a bearable length; without either, all five. Every wait has the deadline
# of testing/x_session.sh.
#
# First run: play song "1", pause and play on, leave its vamp and then its caesura with
# Advance, stop, quit (Ctrl+Q). Second run: Previous Bar at bar 13 goes back over the
# cut of bars 11 and 12 to bar 10 and Next Bar on to 13 again; jump to bar 5, change the repeat's count and
# the vamp's count through their tool windows (double-click in the event list), undo the
# second, save (Ctrl+S), quit. Third run: the repeat's change is there and the vamp's is
# not, in the event list and in the newest change log. Then the unsaved-changes prompt
# answered each way: "Cancel" keeps the program (a later save does not close it), "Close
# Without Saving" drops the edit, "Save and Close" saves it. Every run ends with exit code 0 and
# nothing on standard error but the prompt window's "Closing", and nothing QML reports
# (script errors, binding loops, warnings from a .qml file) in its output.
# Fifth run, a tour: every menu open; the windows its entries open (past logs, jump to
# bar, About and Acknowledgments, MIDI Manager, SFX Manager and the instance editor),
# every tool of the edit bar, the effect cue tools of song "2" (double-click in the
# event list), the score with its zoom at the largest. Each window must be mapped at
# least at the size its content asks for, with its closing button inside; the drop-down
# lists (MIDI source, status, channel, note; effect source file; a tool's bar and beat;
# each effect cue tool's effect) must show rows of text; the score's page must stay in view. The tour lists every
# problem it finds and fails at its end. Pictures: SCREENSHOT_FOLDER/walk_*.png.
set -Eeuo pipefail

program=$1
demo=$2
scratch=$3
shot=$4
logprint=$5
pictures=$6
part=${7:-all}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

# Where a user presses, in window coordinates of the main window (x y) unless named
# otherwise. The main window opens at 1366 by 768 at the screen's corner.
declare -A at=(
  [play]="201 105"             # transport: "Play"
  [stop]="148 105"             # transport: "Stop"
  [quiet]="700 40"             # an empty place beside the tabs: the pointer rests here, no tooltip
  [row_vamp]="1140 504"        # event list, first row: the vamp 1:1-3:1
  [row_repeat]="1140 529"      # event list, second row: the repeat 5:1-7:1
  [tool_plus]="99 183"         # repeat and vamp tool windows: the count's "+"
  [repeat_ok]="200 219"        # repeat tool window: "OK"
  [vamp_ok]="200 290"          # vamp tool window: "OK"
  [dialog_ok]="163 234"        # the "Save Complete" message: "OK"
  [prompt_discard]="95 200"    # the "Unsaved Changes" prompt: "Close Without Saving"
  [prompt_save]="263 200"      # the "Unsaved Changes" prompt: "Save and Close"
  [prompt_cancel]="376 200"    # the "Unsaved Changes" prompt: "Cancel"
)
# Rectangles (x y w h) of the main window a user reads, for a show without album art
# (the banner's cells move when the show has some: see below).
declare -A area=(
  [badge]="465 115 170 28"       # status banner: the flow-control badge under the song title
  [pause]="230 85 50 40"         # transport: the "Pause" button
  [measure]="650 75 170 50"      # status banner: measure and beat
  [popup]="300 220 280 50"       # the jump-to-bar popup, where it opens over the timeline
  [list]="910 460 456 285"       # the event list
  [vamp_value]="1195 494 140 20" # event list, the vamp row's "Value" cell
  [repeat_value]="1195 519 140 20" # event list, the repeat row's "Value" cell
  [other_values]="1195 544 140 145" # event list, the "Value" cells of the rows below
)
# Colours (RRGGBB) of what the user looks for.
vamp_badge=088DB9    # the badge's deep sky blue at 70 % over the banner
caesura_badge=A0163A # crimson at 70 %
repeat_badge=A07B1E  # goldenrod at 70 %
pause_lit=42BCEC     # the lit pause icon

title="Vel|ora - Harbour Lights - Qarn Demo Company"

rm -rf "$scratch"
mkdir -p "$scratch/data" "$scratch/runtime" "$scratch/cache" "$scratch/shots" "$pictures"
# A failure's picture from an earlier run would mislead the reader of this one.
failed_picture=$pictures/walk_failed_$part.png
rm -f "$failed_picture"
chmod 0700 "$scratch/runtime"
"$root/scripts/install-demo-show.sh" "$scratch/data" "$demo"
if [ -f "$demo/../effects/manifest.json" ]; then
  "$root/scripts/install-demo-effects.sh" "$scratch/sys" "$demo/../effects"
else
  mkdir -p "$scratch/sys"
fi
show="$scratch/data/velora/harbour_lights"
# The status banner's cells are centred: a show's album art (75 by 75, beside the song
# cell) moves them 45 pixels to the right.
if [ -f "$show/AlbumArtwork.jpg" ]; then
  for name in badge measure; do
    read -r x rest <<<"${area[$name]}"
    area[$name]="$((x + 45)) $rest"
  done
fi

# shellcheck source=../../testing/x_session.sh
. "$root/testing/x_session.sh"
trap session_stop EXIT
trap 'fail "line $LINENO: \"$BASH_COMMAND\" failed"' ERR

fail() {
  trap - ERR
  echo "FAILED: $*"
  # A program that still runs past a deadline either hangs or never got the input: its
  # threads and shown windows tell which.
  if [ -n "${program_pid:-}" ] && kill -0 "$program_pid" 2>/dev/null; then
    echo "--- the program's shown windows"
    for w in $(xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null || true); do
      xwininfo -id "$w" 2>/dev/null | grep -E 'Window id|Absolute upper-left|Width|Height|Map State' || true
    done
    if command -v gdb >/dev/null; then
      echo "--- the program's threads"
      timeout 60 gdb -p "$program_pid" -batch -ex "thread apply all bt" 2>&1 | grep -E '^(Thread|#)' || true
    fi
  fi
  for f in "$scratch"/run*.stdout "$scratch"/run*.stderr; do
    [ -e "$f" ] && { echo "--- $(basename "$f")"; cat "$f"; }
  done
  # The screen as it was, for the reader.
  if [ -n "${DISPLAY:-}" ] && xwd -root -silent >"$scratch/failed.xwd" 2>/dev/null; then
    "$shot" png "$scratch/failed.xwd" "$failed_picture" && echo "screen: $failed_picture"
  fi
  exit 1
}

# wait_for DESCRIPTION COMMAND...: runs the command until it succeeds; the walk fails
# when the deadline passes or the program ends first.
wait_for() { watched_pid=$program_pid session_wait "$@" || fail "$session_problem"; }

# The private audio daemon the program plays into, and the X server with a window
# manager, as on a user's desktop: windows get frames and are placed by the manager.
if command -v pulseaudio >/dev/null; then
  audio_session_start "$scratch/runtime" >/dev/null || { echo "FAILED: no audio daemon"; exit 1; }
fi
x_session_start "$scratch" || { echo "FAILED: no X session"; exit 1; }

window=""
run=0
start_program() {
  run=$((run + 1))
  qml_told=0
  QT_QPA_PLATFORM=xcb XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/runtime" XDG_DATA_DIRS="$scratch/sys" \
    XDG_CACHE_HOME="$scratch/cache" QARN_MIDI_BACKEND=virtual "${owned[@]}" "$program" \
    >"$scratch/run$run.stdout" 2>"$scratch/run$run.stderr" &
  program_pid=$!
  # One xdotool waits for the window, where a poll would start one every round.
  watched_pid=$program_pid x_session_search "the main window \"$title\"" --onlyvisible \
    --name "^$(printf '%s' "$title" | sed 's/[|.]/\\&/g')\$" || fail "$session_problem"
  window=$x_session_found
  # The show is loaded and drawn: the playhead stands in song 1's vamp at bar 1.
  wait_for "the vamp badge at the start" badge_is "$vamp_badge"
  echo "run $run: the main window shows the demo show"
}
main_window_shown() {
  window=$(xdotool search --onlyvisible --name "^$(printf '%s' "$title" | sed 's/[|.]/\\&/g')\$" 2>/dev/null | head -n 1)
  [ -n "$window" ]
}

# What QML says is wrong with a screen, in the program's output so far: script errors,
# binding loops, warnings from a .qml file (as the in-process tests' QmlWarningGuard).
qml_pattern='ReferenceError|TypeError|SyntaxError|RangeError|is not defined|Cannot read property|Binding loop|Unable to assign|Cannot assign|(qrc|file):[^ ]*\.qml:[0-9]+'
# Each complaint is told once, at the first step that looks after it; while touring the
# windows it is noted as a problem, elsewhere the walk fails on it.
qml_told=0
touring=0
no_qml_warnings() { # STEP
  local found count
  found=$(cat "$scratch/run$run.stdout" "$scratch/run$run.stderr" | grep -E "$qml_pattern" || true)
  count=$(printf '%s' "$found" | grep -c . || true)
  [ "$count" -gt "$qml_told" ] || return 0
  found=$(printf '%s\n' "$found" | tail -n +"$((qml_told + 1))" | head -n 10)
  qml_told=$count
  if [ "$touring" = 1 ]; then
    problem "$1: QML reported:
$found"
  else
    fail "run $run, $1: QML reported:
$found"
  fi
}

# The program's end: exit code 0 and nothing on standard error.
program_ended() { ! kill -0 "$program_pid" 2>/dev/null; }
expect_exit() {
  session_wait "run $run: the program to end" program_ended || fail "$session_problem"
  set +e
  wait "$program_pid"
  local code=$?
  set -e
  program_pid=""
  no_qml_warnings "at its end"
  [ "$code" = 0 ] || fail "run $run: exit code $code, expected 0"
  # The one line expected: the prompt window says "Closing" on the QML console as it closes.
  if grep -vxF "qml: Closing" "$scratch/run$run.stderr" | grep -q .; then
    fail "run $run: unexpected output on standard error"
  fi
  echo "run $run: closed with exit code 0"
}
expect_running() {
  kill -0 "$program_pid" 2>/dev/null || fail "run $run: the program ended; it should run on"
}

# Input as a user gives it: the pointer moves there and clicks; keys go to the focused window.
click() { # WINDOW PLACE [CLICKS]
  # shellcheck disable=SC2086
  xdotool mousemove --window "$1" ${at[$2]} click --repeat "${3:-1}" --delay 80 1
  # Then away, so no tooltip covers what the walk reads; a click that ended the program
  # took the window with it.
  xdotool mousemove --window "$window" ${at[quiet]} 2>/dev/null || true
}
keys() {
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  xdotool key --delay 60 "$@"
}

# Screen dumps of the main window and what they show.
# A dump may fail while a window maps or unmaps; the waits then look again.
dump() { # NAME
  xwd -id "$window" -silent >"$scratch/shots/$1.xwd" 2>/dev/null
}
# What walk_shot reads in a dump, in $pixels; false (and $pixels empty) when it cannot
# read it, so no measure passes for want of one.
# shellcheck disable=SC2086
count_in() { shot_count "$scratch/shots/$1.xwd" ${area[$2]} "$3" "$4"; } # DUMP AREA COLOUR TOLERANCE
# shellcheck disable=SC2086
differ_in() { shot_differ "$scratch/shots/$1.xwd" "$scratch/shots/$2.xwd" ${area[$3]}; } # DUMP_A DUMP_B AREA
# Outside a wait, a measure that cannot be taken fails the walk.
measured() { "$@" || fail "walk_shot cannot read the screen dumps for: $*"; }
badge_is() { dump now && count_in now badge "$1" 30 && [ "$pixels" -gt 300 ]; }
badge_is_not() { dump now && count_in now badge "$1" 30 && [ "$pixels" -lt 50 ]; }
pause_lit() { dump now && count_in now pause "$pause_lit" 40 && [ "$pixels" -gt 50 ]; }
time_moves() { dump now && differ_in now "$1" measure && [ "$pixels" -gt 0 ]; }
left_caesura() {
  dump now && count_in now badge "$caesura_badge" 30 && [ "$pixels" -lt 50 ] &&
    differ_in now caesura measure && [ "$pixels" -gt 0 ]
}
# A cell shows another text than in the dump (a few pixels may differ in the smoothing
# of text drawn twice; another text differs in hundreds), or the same.
cell_changed() { dump now && differ_in now "$1" "$2" && [ "$pixels" -gt 50 ]; }
cell_as_in() { dump now && differ_in now "$1" "$2" && [ "$pixels" -lt 20 ]; }
popup_open() { dump now && differ_in now "$1" popup && [ "$pixels" -gt 1000 ]; }
# An area drawn the same over a quarter second, kept in DUMP: a message that just closed
# may still show until the window below it is redrawn.
steady_in() { dump "$1" && sleep 0.25 && dump now && differ_in now "$1" "$2" && [ "$pixels" = 0 ]; }
picture() { # NAME: the event list as the user sees it
  dump "$1"
  "$shot" png "$scratch/shots/$1.xwd" "$pictures/walk_$1.png"
}

# A window is pictured once it is shown: the window manager may unmap it a moment as it
# frames it, and a window that is gone (destroyed) is named rather than dumped.
picture_gone=0
picture_taken() { # WINDOW: dumped; also true, with picture_gone, when it no longer exists
  local state
  state=$(xwininfo -id "$1" 2>/dev/null | sed -n 's/.*Map State: *//p')
  if [ -z "$state" ]; then
    picture_gone=1
    return 0
  fi
  [ "$state" = IsViewable ] && xwd -id "$1" -silent >"$scratch/shots/picture.xwd" 2>/dev/null
}
picture_window() { # WINDOW NAME (a screen dump is 4 MB: only the picture is kept)
  picture_gone=0
  wait_for "the window $1 of the picture \"$2\" to be shown" picture_taken "$1"
  [ "$picture_gone" = 0 ] || fail "the window $1 of the picture \"$2\" is gone: nothing to picture"
  "$shot" png "$scratch/shots/picture.xwd" "$pictures/walk_$2.png"
  rm -f "$scratch/shots/picture.xwd"
}
# shellcheck disable=SC2086
drawn_at() { x_session_drawn "$1" ${at[$2]}; } # WINDOW PLACE
# The button at PLACE of a window, as x y w h around its place (as x_session_drawn looks).
button_area() { read -r bx by <<<"${at[$1]}"; echo "$((bx - 15)) $((by - 8)) 30 16"; } # PLACE
# The button drawn the same over a quarter second, kept as button_still: what the
# pointer's light is told from.
window_steady() { # WINDOW PLACE
  # shellcheck disable=SC2046
  xwd -id "$1" -silent >"$scratch/shots/button_still.xwd" 2>/dev/null && sleep 0.25 &&
    xwd -id "$1" -silent >"$scratch/shots/button_now.xwd" 2>/dev/null &&
    shot_differ "$scratch/shots/button_still.xwd" "$scratch/shots/button_now.xwd" $(button_area "$2") && [ "$pixels" = 0 ]
}
button_lit() { # WINDOW PLACE
  # shellcheck disable=SC2046
  xwd -id "$1" -silent >"$scratch/shots/button_now.xwd" 2>/dev/null &&
    shot_differ "$scratch/shots/button_still.xwd" "$scratch/shots/button_now.xwd" $(button_area "$2") && [ "$pixels" -gt 100 ]
}
window_active() { # WINDOW: the window manager's active window, with the keyboard
  [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ] && [ "$(xdotool getwindowfocus -f 2>/dev/null)" = "$1" ]
}
# A click on a button of a message or question window just shown. Sent while the window
# manager has not yet made the new window the active one, the press can reach the
# button (it takes the focus) and the click still be lost, the window staying open. So
# the click waits until the window is the active one and the button lights up under the
# pointer: the program has drawn it and handles the pointer there.
press_button() { # WINDOW PLACE
  wait_for "the window to be drawn the same over a quarter second" window_steady "$1" "$2"
  wait_for "the window to be the active one" window_active "$1"
  # shellcheck disable=SC2086
  xdotool mousemove --window "$1" ${at[$2]}
  wait_for "the button under the pointer to light up" button_lit "$1" "$2"
  click "$1" "$2"
}

# A top-level window of the program shown with this title; tool_shown keeps it in $found.
found=""
tool_window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true; }
tool_shown() { found=$(tool_window "$1") && [ -n "$found" ]; }
tool_gone() { x_session_window_gone "$1"; } # WINDOW
# The program's message window (it shows its title inside and leaves the caption empty):
# a shown window of the program besides the main window, larger than the helper windows
# Qt keeps. Only called while no tool window is open.
message_window() { x_session_dialog velora2 "$window" "${other_window:-}"; }
message_shown() { found=$(message_window) && [ -n "$found" ]; }
other_window="" # a tool window open beside the message, if any
message_gone() { ! message_window >/dev/null; }
newest_log() { ls "$show"/*.logdata | sort -V | tail -n 1; }
log_count() { ls "$show"/*.logdata | wc -l; }
logs_are() { [ "$(log_count)" = "$1" ]; }

# An edit through a tool window opened by double-clicking its row: the count's "+" and
# OK. The list then shows the row unselected with a value other than in the dump.
# The tool window of a row, opened with a double-click (sent again while none shows).
open_row() { # ROW TOOL_TITLE
  watched_pid=$program_pid session_retry "the \"$2\" window" 20 click "$window" "$1" 2 -- tool_shown "$2" ||
    fail "$session_problem"
}
edit_count() { # ROW TOOL_TITLE OK_PLACE VALUE_CELL DUMP
  open_row "$1" "$2"
  local tool=$found
  wait_for "the \"$2\" window to be drawn" drawn_at "$tool" tool_plus
  click "$tool" tool_plus
  click "$tool" "$3"
  wait_for "the \"$2\" window to close" tool_gone "$tool"
  wait_for "the event list to show the change" cell_changed "$5" "$4"
}

# Bar and Enter in the jump-to-bar popup (Ctrl+B). Returns once the popup has gone:
# while it shows, its shade changes the banner as a jump would, and it takes the keys.
popup_gone() { dump now && differ_in now popup_shown popup && [ "$pixels" -gt 1000 ]; }
jump_to() { # BAR
  dump before_jump
  keys ctrl+b
  wait_for "the jump-to-bar popup" popup_open before_jump
  dump popup_shown
  xdotool type --delay 60 "$1"
  keys Return
  wait_for "the jump-to-bar popup to close at bar $1" popup_gone
}

edit_walk() {
  # --- First run: play; pause and play on; Advance out of the vamp and the caesura; quit.
  # The vamp plays until Advance and the caesura holds until Advance, so each step waits
  # on a state that lasts, never on music that runs out: a loaded machine may take longer
  # to draw a step than the rest of a song lasts.
  start_program
  picture start
  dump stopped
  click "$window" play
  wait_for "the playhead to move" time_moves stopped
  echo "playing in the vamp"
  keys space
  wait_for "the pause" pause_lit
  echo "paused"
  dump paused
  keys space
  wait_for "the playhead to move on after the pause" time_moves paused
  echo "playing on"
  keys Right
  wait_for "the vamp to be left (Advance)" badge_is_not "$vamp_badge"
  echo "left the vamp"
  wait_for "the caesura at bar 10" badge_is "$caesura_badge"
  echo "held at the caesura"
  dump caesura
  keys Right
  wait_for "the caesura to be left (Advance) and the playhead to move on" left_caesura
  echo "left the caesura"
  click "$window" stop
  keys ctrl+q
  expect_exit

  # --- Second run: navigate, edit, undo, save, quit.
  start_program
  dump start
  # Previous Bar (Shift+,) at bar 13 goes back over the cut of bars 11 and 12 to bar 10,
  # the bar played before, as Next Bar from 10 goes on to 13.
  jump_to 10
  wait_for "bar 10" cell_changed before_jump measure
  wait_for "bar 10 to be drawn the same over a quarter second" steady_in at_bar_10 measure
  jump_to 13
  wait_for "bar 13" cell_changed at_bar_10 measure
  wait_for "bar 13 to be drawn the same over a quarter second" steady_in at_bar_13 measure
  keys shift+comma
  wait_for "Previous Bar from bar 13 to go back over the cut to bar 10" cell_as_in at_bar_10 measure
  keys shift+period
  wait_for "Next Bar from bar 10 to go on over the cut to bar 13" cell_as_in at_bar_13 measure
  echo "Previous Bar and Next Bar step over the cut"
  jump_to 5
  wait_for "bar 5, in the repeat" badge_is "$repeat_badge"
  echo "jumped to bar 5"

  edit_count row_repeat "Edit Repeat" repeat_ok repeat_value start
  echo "the repeat plays three times"
  edit_count row_vamp "Edit Vamp" vamp_ok vamp_value start
  echo "the vamp ends after one pass"
  keys ctrl+z
  wait_for "the undo to show in the event list" cell_as_in start vamp_value
  picture edited
  keys ctrl+s
  wait_for "the saved change log" logs_are 2
  wait_for "the \"Save Complete\" message" message_shown
  wait_for "the message to be drawn" drawn_at "$found" dialog_ok
  # The message opens with its OK focused, so Space presses it (a pointer over a focused
  # button lights nothing more to wait for).
  wait_for "the message to be the active window" window_active "$found"
  xdotool key --delay 60 space
  wait_for "the message to close" message_gone
  keys ctrl+q
  expect_exit
  "$logprint" "$show" >"$scratch/log_saved.txt" || fail "the saved change log cannot be read"

  # --- Third run: the saved edits are back.
  start_program
  picture restarted
  measured differ_in restarted start repeat_value
  [ "$pixels" -gt 50 ] || fail "the event list does not show the repeat's new count"
  measured differ_in restarted start vamp_value
  [ "$pixels" -lt 20 ] || fail "the event list shows the undone vamp change"
  measured differ_in restarted start other_values
  [ "$pixels" -lt 20 ] || fail "the event list changed rows that were not edited"
  measured differ_in restarted edited list
  [ "$pixels" -lt 2000 ] || fail "the event list differs from the one saved"
  grep -q "^log .*-1\.1\.logdata 1\.1$" "$scratch/log_saved.txt" || fail "the save is not version 1.1: $(head -n 1 "$scratch/log_saved.txt")"
  grep -q "^song 1 A 7680-11520 count=3 " "$scratch/log_saved.txt" || fail "the saved log lacks the repeat's new count"
  grep -q "^song 1 @ 0-3840 count=0 " "$scratch/log_saved.txt" || fail "the saved log lacks the vamp as it was"
  echo "the saved edits are back"

  # The close prompt: "Cancel" keeps the program; a later save does not close it.
  edit_count row_repeat "Edit Repeat" repeat_ok repeat_value restarted
  keys ctrl+q
  wait_for "the \"Unsaved Changes\" prompt" message_shown
  # Answers the prompt with one of its buttons.
  answer_prompt() { # PLACE
    wait_for "the \"Unsaved Changes\" prompt" message_shown
    local prompt=$found
    wait_for "the prompt to be drawn" drawn_at "$prompt" "$1"
    picture_window "$prompt" prompt
    press_button "$prompt" "$1"
  }
  answer_prompt prompt_cancel
  wait_for "the prompt to close" message_gone
  expect_running
  keys ctrl+s
  wait_for "the saved change log" logs_are 3
  wait_for "the \"Save Complete\" message" message_shown
  wait_for "the message to be drawn" drawn_at "$found" dialog_ok
  # The message opens with its OK focused, so Space presses it (a pointer over a focused
  # button lights nothing more to wait for).
  wait_for "the message to be the active window" window_active "$found"
  xdotool key --delay 60 space
  wait_for "the message to close" message_gone
  # The save after "Cancel" is an ordinary one: the program runs on and takes input (a
  # program closing after the save would never open the popup).
  wait_for "the timeline redrawn after the message" steady_in before_popup popup
  keys ctrl+b
  wait_for "the jump-to-bar popup after the save" popup_open before_popup
  keys Escape
  wait_for "the popup to close" cell_as_in before_popup popup
  expect_running
  main_window_shown || fail "the main window went after an ordinary save"
  "$logprint" "$show" >"$scratch/log_after_cancel.txt" || fail "the change log saved after Cancel cannot be read"
  grep -q "^song 1 A 7680-11520 count=4 " "$scratch/log_after_cancel.txt" || fail "the save after Cancel lacks the edit"
  echo "Cancel kept the program; a later save did not close it"

  # "Close Without Saving" drops the edit.
  edit_count row_vamp "Edit Vamp" vamp_ok vamp_value restarted
  keys ctrl+q
  answer_prompt prompt_discard
  expect_exit
  logs_are 3 || fail "closing without saving wrote a change log"
  "$logprint" "$show" >"$scratch/log_discarded.txt"
  cmp -s "$scratch/log_after_cancel.txt" "$scratch/log_discarded.txt" || fail "closing without saving changed the newest log"
  echo "Close Without Saving dropped the edit"

  # "Save and Close" saves it, then ends.
  start_program
  dump third
  edit_count row_vamp "Edit Vamp" vamp_ok vamp_value third
  keys ctrl+q
  # The prompt opens on "Save and Close", its default answer, focused: the pointer over
  # it lights nothing more, so Space presses it, as for the message.
  wait_for "the \"Unsaved Changes\" prompt" message_shown
  prompt=$found
  wait_for "the prompt to be drawn" drawn_at "$prompt" prompt_save
  picture_window "$prompt" prompt
  wait_for "the prompt to be the active window" window_active "$prompt"
  xdotool key --delay 60 space
  expect_exit
  logs_are 4 || fail "Save and Close wrote no change log"
  "$logprint" "$show" >"$scratch/log_save_and_close.txt"
  grep -q "^log .*-1\.3\.logdata 1\.3$" "$scratch/log_save_and_close.txt" || fail "Save and Close did not write version 1.3"
  grep -q "^song 1 @ 0-3840 count=1 " "$scratch/log_save_and_close.txt" || fail "Save and Close lost the vamp's change"
  grep -q "^song 1 A 7680-11520 count=4 " "$scratch/log_save_and_close.txt" || fail "Save and Close lost the earlier save"
  echo "Save and Close saved the edit"
}

window_tour() {
  # --- Fifth run: every window a user opens, each shown whole under the window manager,
  # and every kind of drop-down list opened and read. A window or list that is not shown
  # whole is noted and the tour goes on, so one run lists every fault; the tour fails at
  # its end when it noted any.
  problems=()
  problem() { echo "PROBLEM: $*"; problems+=("$*"); }

  # The window's size as the window manager mapped it, and the size the program asked
  # for (the normal hints the toolkit sets from the window's content).
  mapped_size() { xdotool getwindowgeometry "$1" | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p'; }
  asked_size() {
    xprop -id "$1" WM_NORMAL_HINTS | sed -n 's/.*\(user\|program\) specified size: \([0-9]*\) by \([0-9]*\).*/\2 \3/p' |
      head -n 1
  }
  asked_minimum() {
    xprop -id "$1" WM_NORMAL_HINTS | sed -n 's/.*program specified minimum size: \([0-9]*\) by \([0-9]*\).*/\1 \2/p'
  }
  ground_drawn() { # WINDOW
    local ground
    xwd -id "$1" -silent >"$scratch/shots/ground.xwd" 2>/dev/null &&
      ground=$("$shot" count "$scratch/shots/ground.xwd" 3 3 1 1 1E1E1E 6 2>/dev/null) && [ "$ground" = 1 ]
  }
  fits() { # WINDOW WIDTH HEIGHT: the mapped window is at least that large
    local w h
    read -r w h <<<"$(mapped_size "$1")"
    [ -n "$w" ] && [ "$w" -ge "$2" ] && [ "$h" -ge "$3" ]
  }
  # A window is shown whole: the manager mapped it at least as large as the program asked
  # and as large as its content needs (MIN_W MIN_H, the content's size on a plain
  # display), with the place of its closing button inside it and drawn. Pictured as
  # walk_NAME.png.
  expect_whole() { # WINDOW NAME MIN_W MIN_H [BUTTON_X BUTTON_Y]
    local id=$1 name=$2 need_w=$3 need_h=$4 asked_w asked_h
    read -r asked_w asked_h <<<"$(asked_size "$id")"
    [ -z "$asked_w" ] || [ "$asked_w" -le "$need_w" ] || need_w=$asked_w
    [ -z "$asked_h" ] || [ "$asked_h" -le "$need_h" ] || need_h=$asked_h
    read -r asked_w asked_h <<<"$(asked_minimum "$id")"
    [ -z "$asked_w" ] || [ "$asked_w" -le "$need_w" ] || need_w=$asked_w
    [ -z "$asked_h" ] || [ "$asked_h" -le "$need_h" ] || need_h=$asked_h
    # Drawn once the corner shows the windows' dark ground rather than what lay below.
    wait_for "$name to be drawn" ground_drawn "$id"
    # The manager may take a moment to apply a size the program asks for after mapping.
    local whole=0
    session_wait "$name to be mapped at ${need_w}x${need_h}" fits "$id" "$need_w" "$need_h" || {
      problem "$name: the window is mapped at $(mapped_size "$id" | tr ' ' x), smaller than its content (${need_w}x${need_h}): part of it is cut off"
      whole=1
    }
    if [ $# -ge 6 ]; then
      at[button]="$5 $6"
      local w h
      read -r w h <<<"$(mapped_size "$id")"
      if [ "$5" -ge "$w" ] || [ "$6" -ge "$h" ]; then
        problem "$name: its closing button ($5,$6) lies outside the window"
        whole=1
      else
        wait_for "$name to be drawn" drawn_at "$id" button
      fi
    fi
    picture_window "$id" "$name"
    # As a viewer of the whole screen sees it (xwd -root, as a screen-sharing server
    # reads the display): the window looks there as in its own dump.
    if ! test_deadline=10 session_wait "$name on the whole screen" on_whole_screen "$id"; then
      problem "$name: the whole screen shows ${screen_differing:-all} of its ${screen_compared:-} pixels otherwise than the window holds them"
      whole=1
    fi
    no_qml_warnings "$name"
    return "$whole"
  }
  screen_differing=""
  screen_compared=""
  on_whole_screen() { # WINDOW: at most one pixel in fifty differs
    local x y
    read -r x y <<<"$(xwininfo -id "$1" | sed -n 's/.*Absolute upper-left [XY]: *//p' | paste -sd ' ')"
    xwd -root -silent >"$scratch/shots/screen.xwd" 2>/dev/null &&
      xwd -id "$1" -silent >"$scratch/shots/window.xwd" 2>/dev/null &&
      read -r screen_differing screen_compared <<<"$("$shot" onscreen "$scratch/shots/screen.xwd" \
        "$scratch/shots/window.xwd" "$x" "$y" 2>/dev/null)" &&
      [ -n "$screen_compared" ] && [ "$screen_compared" -gt 0 ] && [ $((screen_differing * 50)) -le "$screen_compared" ]
  }

  # A drop-down list opened with a click: it shows at least LINES rows of text, not empty
  # rows. Read where it opens, above or below the box, within 130 pixels of the box's
  # middle (the box itself left out: the click gives it the focus frame). Pictured as
  # walk_list_NAME.png; Escape closes it.
  list_lines=""
  list_rect=""
  list_count() { # WINDOW
    xwd -id "$1" -silent >"$scratch/shots/list.xwd" 2>/dev/null || return 1
    read -r list_lines list_rect <<<"$("$shot" lines "$scratch/shots/list_before.xwd" "$scratch/shots/list.xwd" \
      $((list_x - 130)) $((list_x + 130)) $((list_y - 16)) $((list_y + 16)))"
  }
  list_shows() { list_count "$1" && [ "$list_lines" -ge "$2" ]; } # WINDOW LINES
  differ_whole() { # WINDOW: pixels changed since the dump before the click, in $pixels
    local w h
    read -r w h <<<"$(mapped_size "$1")"
    pixels=$("$shot" differ "$scratch/shots/list_before.xwd" "$scratch/shots/list.xwd" 0 0 "$w" "$h" 2>/dev/null) ||
      { pixels=""; return 1; }
  }
  # The window drawn to its end: two dumps a moment apart are alike.
  settled() { # WINDOW
    xwd -id "$1" -silent >"$scratch/shots/list_before.xwd" 2>/dev/null || return 1
    sleep 0.15
    xwd -id "$1" -silent >"$scratch/shots/list.xwd" 2>/dev/null || return 1
    differ_whole "$1" && [ "$pixels" = 0 ]
  }
  # Nothing changed in the window since the click (a click it took changes hundreds of pixels).
  click_lost() { differ_whole "$1" && [ "$pixels" -lt 200 ]; }
  # The open list drawn to its end (a long list is lifted over its box once it has
  # opened): its area alike in two dumps one after the other, kept as list_open.xwd.
  list_steady() { # WINDOW
    local changed
    xwd -id "$1" -silent >"$scratch/shots/list_now.xwd" 2>/dev/null || return 1
    # shellcheck disable=SC2086
    changed=$("$shot" differ "$scratch/shots/list_open.xwd" "$scratch/shots/list_now.xwd" $list_rect 2>/dev/null)
    mv "$scratch/shots/list_now.xwd" "$scratch/shots/list_open.xwd"
    [ "$changed" = 0 ] || return 1
    # Where the list stands now.
    read -r _ list_rect <<<"$("$shot" lines "$scratch/shots/list_before.xwd" "$scratch/shots/list_open.xwd" \
      $((list_x - 130)) $((list_x + 130)) $((list_y - 16)) $((list_y + 16)))"
  }
  # The list is gone: where it was drawn, most of what it changed is back as before the
  # click. What else changed in the window meanwhile (a lamp lit, the box's new focus
  # frame) does not count, and a list still shown fails whatever else changed.
  list_closed() { # WINDOW
    local shown gone
    xwd -id "$1" -silent >"$scratch/shots/list.xwd" 2>/dev/null || return 1
    # shellcheck disable=SC2086
    shown=$("$shot" differ "$scratch/shots/list_before.xwd" "$scratch/shots/list_open.xwd" $list_rect 2>/dev/null) &&
      gone=$("$shot" differ "$scratch/shots/list_open.xwd" "$scratch/shots/list.xwd" $list_rect 2>/dev/null) &&
      [ "$shown" -gt 0 ] && [ $((gone * 4)) -ge $((shown * 3)) ]
  }
  # A click is given once, to the window made active first: a click a busy program takes
  # late is not lost, and a second click would land on the list opened over its box by
  # then, choosing a row.
  expect_list() { # WINDOW NAME X Y LINES
    local id=$1 name=$2
    wait_for "the window to settle before the list $name" settled "$id"
    list_x=$3
    list_y=$4
    at[box]="$3 $4"
    xdotool windowactivate --sync "$id" 2>/dev/null || true
    click "$id" box
    local opened=0
    session_wait "the list $name to open with $5 lines" list_shows "$id" "$5" && opened=1
    "$shot" png "$scratch/shots/list.xwd" "$pictures/walk_list_$name.png"
    no_qml_warnings "list $name"
    if [ "$opened" = 1 ]; then
      :
    elif click_lost "$id"; then
      problem "list $name: a click on its box opened nothing"
      return 0
    else
      problem "list $name: it shows $list_lines lines of text, fewer than $5 (empty rows?)"
      xdotool key Escape
      wait_for "the window to settle after the list $name" settled "$id"
      return 0
    fi
    cp "$scratch/shots/list.xwd" "$scratch/shots/list_open.xwd"
    wait_for "the list $name to be drawn to its end" list_steady "$id"
    "$shot" png "$scratch/shots/list_open.xwd" "$pictures/walk_list_$name.png"
    xdotool key Escape
    wait_for "the list $name to close" list_closed "$id"
  }

  # Closing a window as a user does when it has no button for it: the manager's Alt+F4.
  close_window() { # WINDOW TITLE
    xdotool windowactivate --sync "$1" key alt+F4 2>/dev/null || true
    wait_for "\"$2\" to close" tool_gone "$1"
  }

  # The main menu: its icon, the entries of its drop-down, and the entries of each menu
  # (window coordinates of the main window).
  at[menu_icon]="20 20"
  declare -A menu_at=([file]=50 [edit]=90 [player]=130 [view]=170 [tools]=210 [help]=250)
  # The entries a user can choose there (disabled ones are drawn too dim to count) on the
  # demo show with nothing edited.
  declare -A menu_entries=([file]=3 [edit]=2 [player]=8 [view]=2 [tools]=2 [help]=1)
  area[menus]="10 30 200 240"
  area[submenu]="210 30 200 440"
  open_menu() { # MENU
    dump menu_before
    click "$window" menu_icon
    wait_for "the main menu" cell_changed menu_before menus
    dump submenu_before
    at[menu]="110 ${menu_at[$1]}"
    xdotool mousemove --window "$window" ${at[menu]}
    wait_for "the menu $1" cell_changed submenu_before submenu
  }
  menu_entry() { # MENU Y: chooses the entry of the menu at that height
    open_menu "$1"
    at[entry]="300 $2"
    xdotool mousemove --window "$window" 300 "${menu_at[$1]}"
    click "$window" entry
  }

  start_program
  touring=1
  picture_window "$window" tour_main
  no_qml_warnings "the main window"

  # Every menu, open: a line of text for each entry that can be chosen (none empty).
  for name in file edit player view tools help; do
    open_menu "$name"
    wait_for "the menu $name to be drawn to its end" settled "$window"
    dump menu_open
    "$shot" png "$scratch/shots/menu_open.xwd" "$pictures/walk_menu_$name.png"
    read -r lines _ <<<"$("$shot" lines "$scratch/shots/submenu_before.xwd" "$scratch/shots/menu_open.xwd" 210 410 -1 -1)"
    [ "$lines" -ge "${menu_entries[$name]}" ] || problem "menu $name: $lines lines of text for ${menu_entries[$name]} entries"
    keys Escape Escape
    xdotool mousemove --window "$window" ${at[quiet]}
    wait_for "the menu to close" cell_as_in menu_before menus
  done
  echo "tour: every menu"

  # View: zoom the timeline in and out.
  menu_entry view 170
  menu_entry view 210
  no_qml_warnings "the timeline's zoom"

  # File > View Past Logs...
  menu_entry file 103
  wait_for "the past logs" tool_shown "Event Log Manager"
  expect_whole "$found" past_logs 650 400 || true
  close_window "$found" "Event Log Manager"

  # Player > Jump to Bar...: the popup over the timeline.
  dump before_jump
  menu_entry player 263
  wait_for "the jump-to-bar popup" popup_open before_jump
  picture_window "$window" jump_to_bar
  keys Escape
  no_qml_warnings "jump to bar"

  # Help > About, and its Acknowledgments window.
  at[about_acknowledgments]="537 487"
  at[about_close]="660 487"
  area[about]="430 250 525 287"
  dump before_about
  menu_entry help 250
  wait_for "the About window" cell_changed before_about about
  wait_for "the About window to be drawn" drawn_at "$window" about_close
  dump about_open
  picture_window "$window" about
  click "$window" about_acknowledgments
  wait_for "the Acknowledgments window" message_shown
  expect_whole "$found" acknowledgments 640 480 320 452 || true
  at[ack_close]="320 452"
  click "$found" ack_close
  wait_for "the Acknowledgments window to close" message_gone
  click "$window" about_close
  # Gone once most of what it covered is back: the panels below it (the mixer still
  # filling its rows on a busy machine) may have changed meanwhile.
  about_gone() {
    local shown
    measured differ_in before_about about_open about
    shown=$pixels
    dump now && differ_in about_open now about && [ $((pixels * 4)) -ge $((shown * 3)) ]
  }
  wait_for "the About window to close" about_gone
  echo "tour: past logs, jump to bar, About"

  # Tools > MIDI Manager...: its lists of sources (a string list), of a command's status
  # (a model with roles), channel and note (script arrays).
  menu_entry tools 250
  wait_for "the MIDI Manager" tool_shown "MIDI Manager"
  midi=$found
  # Its lists lie where a whole window shows them.
  if expect_whole "$midi" midi_manager 660 452 604 421; then
    expect_list "$midi" midi_source 246 41 1
    expect_list "$midi" midi_status 221 127 3
    expect_list "$midi" midi_channel 333 127 3
    expect_list "$midi" midi_note 408 127 3
  fi
  xdotool windowactivate --sync "$midi" key Escape
  wait_for "the MIDI Manager to close" tool_gone "$midi"
  echo "tour: MIDI Manager"

  # Tools > SFX Manager...: an instance chosen and edited in the instance editor, whose
  # list of source files opens.
  menu_entry tools 210
  wait_for "the SFX Manager" tool_shown "SFX Manager"
  sfx=$found
  expect_whole "$sfx" sfx_manager 800 600 753 560 || true
  at[sfx_instance]="450 69"
  at[sfx_edit]="440 560"
  click "$sfx" sfx_instance
  click "$sfx" sfx_edit
  wait_for "the instance editor" tool_shown "Edit Instance"
  editor=$found
  expect_whole "$editor" sfx_instance_editor 367 359 202 293 &&
    expect_list "$editor" sfx_instance_source 242 73 2
  xdotool windowactivate --sync "$editor" key Escape
  wait_for "the instance editor to close" tool_gone "$editor"
  xdotool windowactivate --sync "$sfx" key Escape
  wait_for "the SFX Manager to close" tool_gone "$sfx"
  echo "tour: SFX Manager and the instance editor"

  # Every tool of the edit bar, new at the playhead; the vamp's bar and beat lists.
  declare -A tool_x=([caesura]=121 [click]=194 [cut]=267 [marker]=340 [repeat]=413 [skip]=486 [tempo]=559
    [transpose]=632 [vamp]=705)
  declare -A tool_title=([caesura]="Create Caesura" [click]="Change Click Resolution" [cut]="Create Cut"
    [marker]="Create Marker" [repeat]="Create Repeat" [skip]="Create Skip" [tempo]="Scale Tempo"
    [transpose]="Transpose Key" [vamp]="Create Vamp")
  for name in caesura click cut marker repeat skip tempo transpose vamp; do
    at[tool]="${tool_x[$name]} 400"
    click "$window" tool
    wait_for "the tool \"${tool_title[$name]}\"" tool_shown "${tool_title[$name]}"
    tool=$found
    if [ "$name" = click ]; then
      # The click tool comes with a note on what a click edit does.
      other_window=$tool
      wait_for "the note about click edits" message_shown
      # Its OK stands at the foot of the note, whose height follows its text.
      read -r _ note_h <<<"$(mapped_size "$found")"
      at[note_ok]="163 $((note_h - 31))"
      wait_for "the note to be drawn" drawn_at "$found" note_ok
      picture_window "$found" click_notice
      # A click that reaches the note before it takes input is lost: a user clicks again.
      note=$found
      click "$note" note_ok
      note_clicked=$SECONDS
      note_closed() {
        message_gone && return 0
        if [ $((SECONDS - note_clicked)) -ge 3 ]; then
          click "$note" note_ok 2>/dev/null || true
          note_clicked=$SECONDS
        fi
        return 1
      }
      wait_for "the note to close" note_closed
      other_window=""
    fi
    if expect_whole "$tool" "tool_$name" 100 100 && [ "$name" = vamp ]; then
      expect_list "$tool" tool_bar 60 46 2
      expect_list "$tool" tool_beat 165 46 1
    fi
    xdotool windowactivate --sync "$tool" key Escape
    wait_for "the tool \"${tool_title[$name]}\" to close" tool_gone "$tool"
  done
  echo "tour: the edit bar's tools"

  # The effect cues of song "2", opened with a double-click on their rows of the event
  # list; the effect list of each opened and read (the ambient tool lists the ambient
  # effects, the primary tool every effect).
  at[next_song]="95 105"
  at[row_ambient]="1140 504"
  at[row_sfx]="1140 554"
  declare -A effect_box=([ambient]="132 229" [sfx]="132 162")
  declare -A effect_lines=([ambient]=1 [sfx]=3)
  dump song1
  click "$window" next_song
  wait_for "song 2 in the event list" cell_changed song1 list
  for cue in "ambient|Edit Ambient Sound Effect" "sfx|Edit Sound Effect"; do
    name=${cue%%|*}
    title=${cue#*|}
    open_row "row_$name" "$title"
    tool=$found
    # shellcheck disable=SC2086
    expect_whole "$tool" "tool_${name}_edit" 375 100 &&
      expect_list "$tool" "${name}_effect" ${effect_box[$name]} "${effect_lines[$name]}"
    xdotool windowactivate --sync "$tool" key Escape
    wait_for "the tool \"$title\" to close" tool_gone "$tool"
  done
  echo "tour: the effect cue tools"

  # The score, its zoom slider dragged to the largest zoom: the page grows in its view.
  at[score_tab]="173 17"
  at[music_edit_tab]="95 17"
  area[score_view]="5 160 1356 525"
  page_colour=EEEEEE
  page_pixels() { dump score_now && count_in score_now score_view "$page_colour" 12; }
  page_shown() { page_pixels && [ "$pixels" -gt 20000 ]; }
  click "$window" score_tab
  wait_for "a page of the score" page_shown
  picture_window "$window" score
  measured page_pixels
  before=$pixels
  # The slider's handle stands at its left end (100 %), right of its "Zoom" label; it is
  # dragged past the slider's right end.
  xdotool mousemove --window "$window" 808 708 mousedown 1 mousemove --window "$window" 880 708 \
    mousemove --window "$window" 1000 708 mouseup 1
  xdotool mousemove --window "$window" ${at[quiet]}
  page_grown() { page_pixels && [ "$pixels" -gt "$before" ]; }
  grown=0
  session_wait "the score's page to grow" page_grown && grown=1
  picture_window "$window" score_zoomed
  [ "$grown" = 1 ] ||
    problem "score: at the largest zoom the view shows ${pixels:-no} pixels of the page, no more than the $before at the smallest"
  no_qml_warnings "the score's zoom"
  click "$window" music_edit_tab
  echo "tour: the score's zoom"

  touring=0
  if [ "${#problems[@]}" -gt 0 ]; then
    fail "the tour found ${#problems[@]} problems:
$(printf '  %s\n' "${problems[@]}")"
  fi
  keys ctrl+q
  expect_exit
}

case "$part" in
  edits) edit_walk ;;
  tour) window_tour ;;
  all)
    edit_walk
    window_tour
    ;;
  *) echo "unknown part $part" >&2; exit 2 ;;
esac
# The screen dumps are large; a walk that passed needs none of them.
rm -rf "$scratch/shots"
echo "the walk is done"
