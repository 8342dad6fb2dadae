#!/usr/bin/env bash
# The keys of the secondary windows, pressed as a user presses them in the built program
# on the demo show, in an X server of its own with a window manager, driven from outside
# with xdotool.
#
#   window_keys_test.sh PROGRAM DEMO_SHOW_FOLDER SCRATCH_FOLDER WALK_SHOT LOGPRINT
#
# A count typed into the repeat's and the vamp's tool window and a percent typed into
# the tempo scale's, each followed by Return, is taken and the window closes; the saved
# change log holds the three. Escape closes the Acknowledgments window and Return presses
# its Close; Escape closes the MIDI Manager, also opened again (its source, connected
# the first time, is not found busy), and Escape or Close there ends a learn started in
# it, as Learn's Cancel does; Escape closes the effect instance editor
# after its volume was typed into the slider's value popup. Ctrl+Q in the effect manager
# and in the MIDI Manager asks the close question, as in the main window: answered Cancel
# the program runs on, answered Save and Close it saves and ends with exit code 0, and
# nothing on standard error but the question's "Closing" (no QML warning, no X library
# complaint).
# OK on an edit opened from the event list or the marker list with Return gives the
# keyboard back to the list on the edited row; every Tab through the mixer shows the
# control it reaches; the effect manager's chosen preview is a Tab stop that Space plays
# and stops; the Acknowledgments text has the keyboard at its opening.
# From the keyboard alone, with the pointer parked: F10 opens the main menu and Right
# its File menu; Alt pressed alone opens the main menu, Alt+F its File menu; Help > About opens from the keys, Space with it open plays nothing, Tab
# and Return press its Acknowledgments; in the licence text Escape, Return and the
# keypad's Enter close that window, Space turns a page and Ctrl+Q asks the close question;
# Space on a focused tab presses the tab. None of these plays (the transport and the
# measure still show the stopped start), and a Space given back to the window then does. Return with Cancel focused in
# the transposition and cut tools (opened on the whole song), on the close question and
# on the "Newer Change Log" question makes, saves and ends nothing; Return on the SFX
# Manager's focused Create opens the instance editor, where Ctrl+Q asks the close
# question (and in the editor opened with Edit). While the music plays: Up and Down in
# the playlist move its highlight and the music plays on, Return loads the song; the
# mixer's instrument list, open, keeps Right and "." from the transport (the vamp holds),
# and Shift+Space there closes it without choosing and stops the music;
# Shift+Space on the focused Caesura button, Next and the Marker List tab stops the music
# and does nothing else; so does Shift+Space in "Create Caesura" opened from its button
# while the music plays, in the SFX Manager and in the close question. The count's "-"
# in "Edit Repeat", pressed with Space down to 1 where it greys out, hands the keyboard to
# the field beside it. The highlighted song's state, a Tab stop after the playlist's
# rows, cycles on Space, is undone and redone with Ctrl+Z and Ctrl+Shift+Z and is saved.
# Every wait has the deadline of testing/x_session.sh.
set -Eeuo pipefail

program=$1
demo=$2
scratch=$3
shot=$4
logprint=$5
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
title="Vel|ora - Harbour Lights - Qarn Demo Company"

# Where a user presses, in window coordinates of the window named (main window unless
# said otherwise).
declare -A at=(
  [quiet]="700 40"          # beside the tabs: the pointer rests here, no tooltip
  [row_vamp]="1140 504"     # event list, first row: the vamp 1:1-3:1
  [row_repeat]="1140 529"   # event list, second row: the repeat 5:1-7:1
  [row_tempo]="1140 679"    # event list, eighth row: the tempo scale 13:1-17:1
  [count]="62 183"          # repeat and vamp tool windows: the count's field
  [count_plus]="99 183"     # repeat and vamp tool windows: the count's "+"
  [repeat_ok]="200 219"     # repeat tool window: "OK"
  [percent]="62 227"        # tempo scale tool window: the percent's field
  [menu_icon]="20 20"       # the main menu
  [about_acknowledgments]="537 487" # the About popup: "Acknowledgments"
  [marker_tab]="540 440"    # the middle panel's "Marker List" tab
  [sfx_instance]="450 69"   # effect manager: the first instance
  [sfx_edit]="440 560"      # effect manager: "Edit"
  [volume]="200 110"        # instance editor: the volume slider
  [thanks_text]="320 240"   # Acknowledgments window: the licence text
  [tool_ok]="60 60"         # a range tool window: its bar and beat boxes
  [sfx_effect]="150 69"     # effect manager: the first installed effect
  [play_learn]="496 126"    # MIDI Manager: Play's Learn
  [midi_close]="611 423"    # MIDI Manager: "Close"
)
# The edit bar's tool buttons (x; all at y 400) and the titles of their windows.
declare -A tool_x=([cut]=267 [transpose]=632)
declare -A tool_title=([cut]="Create Cut" [transpose]="Transpose Key")
# Rectangles (x y w h) a user reads.
declare -A area=(
  [badge]="465 115 170 28"   # main window: the flow-control badge under the song title
  [menus]="10 30 200 240"    # main window: the main menu's drop-down
  [submenu]="210 30 200 440" # main window: a menu opened from it
  [about]="430 250 525 287"  # main window: the About popup
  [volume_popup]="150 95 200 50" # instance editor: where the volume's value popup opens
  [songs]="0 455 458 300"    # main window: the playlist, with the frame of its focus ring
  [middle]="455 455 458 300" # main window: the marker list or the mixer, with its frame
  [events]="907 455 459 300" # main window: the event list, with its frame
  [thanks_page]="30 90 560 300"  # Acknowledgments window: the licence text
  [measure]="650 75 170 50"      # main window: measure and beat
  [pause]="230 85 50 40"         # main window: the transport's "Pause"
  [score_view]="5 160 1356 525"  # main window: the score's page
  [caesura_button]="84 378 76 52" # main window: the edit bar's "Caesura"
  [next_song]="66 78 58 56"      # main window: the transport's "Next"
  [marker_tab_area]="460 430 135 28" # main window: the middle panel's "Marker List" tab
  [bass_box]="585 642 182 38"    # main window: the mixer's instrument list of the Bass
  [bass_list]="590 430 210 100"  # main window: where that list opens (lifted over the box)
  [song_states]="45 490 60 60"   # main window: the playlist's state symbols of songs 1 and 2
  [preview]="720 50 45 38"       # effect manager: the first instance's preview button
  [preview_rain]="720 90 45 38"  # effect manager: the second instance's (the Rain loop's)
  [count_digits]="48 172 30 22"  # repeat and vamp tool windows: the count's digits
  [about_close]="600 470 80 40"  # main window: the About popup's "Close" and its focus ring
  [jump]="300 220 300 75"        # main window: the Jump to Bar prompt
  [beside_tabs]="700 8 400 25"   # main window: beside the tabs, dimmed while a popup is open
  [exit_vamp]="283 78 60 56"     # main window: the transport's "Exit Vamp"
  [volume_bar]="90 98 240 26"    # instance editor: the volume slider
  [play_row]="150 110 440 34"    # MIDI Manager: Play's boxes, Learn and lamp
  [play_boxes]="150 110 290 34"  # MIDI Manager: Play's status, channel and note
  [play_lamp]="555 112 30 30"    # MIDI Manager: Play's lamp
  [play_learn_face]="460 115 70 22" # MIDI Manager: Play's Learn, inside its edge
  [midi_whole]="0 0 660 452"     # MIDI Manager: the whole window
)
vamp_badge=088DB9 # the badge's deep sky blue at 70 % over the banner

rm -rf "$scratch"
mkdir -p "$scratch/data" "$scratch/runtime" "$scratch/cache" "$scratch/shots"
chmod 0700 "$scratch/runtime"
"$root/scripts/install-demo-show.sh" "$scratch/data" "$demo"
if [ -f "$demo/../effects/manifest.json" ]; then
  "$root/scripts/install-demo-effects.sh" "$scratch/sys" "$demo/../effects"
else
  echo "FAILED: the demo effects are not built next to $demo"
  exit 1
fi
show="$scratch/data/velora/harbour_lights"
# A show's album art moves the banner's cells 45 pixels to the right.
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
  if [ -n "${program_pid:-}" ] && kill -0 "$program_pid" 2>/dev/null; then
    echo "--- the program's shown windows"
    for w in $(xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null || true); do
      xwininfo -id "$w" 2>/dev/null | grep -E 'Window id|Absolute upper-left|Width|Height' || true
    done
  fi
  session_print_outputs "$scratch"
  if [ -n "${DISPLAY:-}" ] && xwd -root -silent >"$scratch/shots/failed.xwd" 2>/dev/null &&
    "$shot" png "$scratch/shots/failed.xwd" "$scratch/failed.png" 2>/dev/null; then
    echo "screen: $scratch/failed.png"
  fi
  exit 1
}

# wait_for DESCRIPTION COMMAND...: runs the command until it succeeds; fails when the
# deadline passes or the program ends first.
wait_for() { watched_pid=$program_pid session_wait "$@" || fail "$session_problem"; }

if command -v pulseaudio >/dev/null; then
  audio_session_start "$scratch/runtime" >/dev/null || { echo "FAILED: no audio daemon"; exit 1; }
fi
x_session_start "$scratch" || { echo "FAILED: no X session"; exit 1; }

# Screen dumps of a window and what they show; a dump may fail while a window maps or
# unmaps, and the waits then look again.
window=""
dump() { xwd -id "${2:-$window}" -silent >"$scratch/shots/$1.xwd" 2>/dev/null; } # NAME [WINDOW]
# shellcheck disable=SC2086
count_in() { shot_count "$scratch/shots/$1.xwd" ${area[$2]} "$3" "$4"; } # DUMP AREA COLOUR TOLERANCE
# shellcheck disable=SC2086
differ_in() { shot_differ "$scratch/shots/$1.xwd" "$scratch/shots/$2.xwd" ${area[$3]}; } # DUMP_A DUMP_B AREA
badge_is() { dump now && count_in now badge "$1" 30 && [ "$pixels" -gt 300 ]; }
# An area of the main window shows another picture than in the dump.
area_changed() { dump now && differ_in now "$1" "$2" && [ "$pixels" -gt 50 ]; } # DUMP AREA
area_changed_in() { dump now "$1" && differ_in now "$2" "$3" && [ "$pixels" -gt 10 ]; } # WINDOW DUMP AREA
# An area of the main window shows again what the dump shows, but for a few pixels.
about_gone_from() { dump now && differ_in now "$1" "$2" && [ "$pixels" -lt 200 ]; } # DUMP AREA

start_program() {
  QT_QPA_PLATFORM=xcb XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/runtime" XDG_DATA_DIRS="$scratch/sys" \
    XDG_CACHE_HOME="$scratch/cache" QARN_MIDI_BACKEND=virtual "${owned[@]}" "$program" \
    >"$scratch/run.stdout" 2>"$scratch/run.stderr" &
  program_pid=$!
  watched_pid=$program_pid x_session_search "the main window \"$title\"" --onlyvisible \
    --name "^$(printf '%s' "$title" | sed 's/[|.]/\\&/g')\$" || fail "$session_problem"
  window=$x_session_found
  # The show is loaded and drawn: the playhead stands in song 1's vamp at bar 1.
  wait_for "the vamp badge at the start" badge_is "$vamp_badge"
  echo "the main window shows the demo show"
}

# Input as a user gives it: the pointer moves there and clicks; keys go to the window
# made active first.
click() { # WINDOW PLACE [CLICKS] [BUTTON]
  # shellcheck disable=SC2086
  xdotool mousemove --window "$1" ${at[$2]} click --repeat "${3:-1}" --delay 80 "${4:-1}"
  xdotool mousemove --window "$window" ${at[quiet]} 2>/dev/null || true
}
keys() { # WINDOW KEY...
  xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1" 2>/dev/null || true
  xdotool key --delay 60 "${@:2}"
}
# shellcheck disable=SC2086
drawn_at() { x_session_drawn "$1" ${at[$2]}; } # WINDOW PLACE

# A shown window of the program with this title, kept in $found.
found=""
window_shown() { found=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1) && [ -n "$found" ]; }
window_gone() { x_session_window_gone "$1"; } # WINDOW
# The close question: a shown window of the program besides the main window and the
# window it was asked from, larger than the helper windows Qt keeps.
asked_from=""
question_shown() { found=$(x_session_dialog velora2 "$window" "$asked_from") && [ -n "$found" ]; }
question_gone() { ! x_session_dialog velora2 "$window" "$asked_from" >/dev/null; }
newest_log() { ls "$show"/*.logdata | sort -V | tail -n 1; }
logs_are() { [ "$(ls "$show"/*.logdata | wc -l)" = "$1" ]; }

# The tool window of a row, opened with a double-click (sent again while none shows).
open_row() { # ROW TITLE
  watched_pid=$program_pid session_retry "the \"$2\" window" 20 click "$window" "$1" 2 -- window_shown "$2" ||
    fail "$session_problem"
}
# A value typed into a tool window's field and KEY pressed there: the window takes it and
# closes.
type_and_press() { # ROW TITLE FIELD TEXT KEY
  open_row "$1" "$2"
  local tool=$found
  wait_for "the \"$2\" window to be drawn" drawn_at "$tool" "$3"
  click "$tool" "$3"
  keys "$tool" ctrl+a
  xdotool type --delay 60 "$4"
  xdotool key "$5"
  wait_for "\"$2\" to take $4 on $5 and close" window_gone "$tool"
  echo "\"$2\": $4 and $5 took the value"
}

# The main menu's entry at height Y of the menu MENU_Y, as the tour opens it.
menu_entry() { # MENU_Y ENTRY_Y
  dump menu_before
  click "$window" menu_icon
  wait_for "the main menu" area_changed menu_before menus
  dump submenu_before
  at[menu]="110 $1"
  xdotool mousemove --window "$window" ${at[menu]}
  wait_for "the menu at $1" area_changed submenu_before submenu
  at[entry]="300 $2"
  xdotool mousemove --window "$window" 300 "$1"
  click "$window" entry
}

# Closes a secondary window with a key pressed in it.
close_with() { # WINDOW WHAT KEY
  keys "$1" "$3"
  wait_for "$2 to close on $3" window_gone "$1"
  echo "$2: $3 closed it"
}

start_program
"$logprint" "$(newest_log)" >"$scratch/log_start.txt" || fail "the installed change log cannot be read"
# The measure and the transport as stopped at the start: music that started lights the
# pause button and moves the beat.
dump rest
at_rest() { # the measure and the transport as stopped at the start
  dump now && differ_in now rest measure && [ "$pixels" -lt 20 ] && differ_in now rest pause && [ "$pixels" -lt 20 ]
}
playing() { dump now && differ_in now rest pause && [ "$pixels" -gt 50 ] && differ_in now rest measure && [ "$pixels" -gt 50 ]; }
# An area shows again what the dump shows, but for a few pixels.
area_as() { dump now && differ_in now "$1" "$2" && [ "$pixels" -lt 20 ]; } # DUMP AREA
# The music plays on: the measure moves on twice with the pause button lit.
music_moves() { # WHEN
  local step
  for step in 1 2; do
    dump "moves_$step"
    wait_for "the measure to move on $1" area_changed "moves_$step" measure
  done
  dump now && differ_in now rest pause && [ "$pixels" -gt 50 ] || fail "the music stopped $1"
}

ring=26A5DE # the focus ring's blue
# Two dumps a moment apart are alike: a key's effect is drawn.
settled() { settled_in "$1" whole; } # WINDOW
# The same for an area of the window alone: the rest may move (the music plays).
settled_in() { # WINDOW AREA
  dump settle_a "$1" || return 1
  sleep 0.15
  dump settle_b "$1" && differ_in settle_a settle_b "$2" && [ "$pixels" = 0 ]
}
area[whole]="0 0 1366 768"
# Tab until the area shows the focus ring (at least RING more pixels of its blue than
# before, 600 unless said); with the music playing, only the area is waited on to settle.
# A drop-down list marks its focus in another colour (MARK and its tolerance).
tab_to() { # AREA WHAT [RING] [playing|still] [MARK TOLERANCE]
  local press base still=whole mark=${5:-$ring} tolerance=${6:-40}
  [ "${4:-}" != playing ] || still=$1
  xdotool windowactivate --sync "$window" 2>/dev/null || true
  wait_for "the main window to settle before the Tabs" settled_in "$window" "$still"
  count_in settle_b "$1" "$mark" "$tolerance" || fail "the main window cannot be read"
  base=$pixels
  for press in $(seq 1 150); do
    xdotool key Tab
    wait_for "the main window to settle after a Tab" settled_in "$window" "$still"
    count_in settle_b "$1" "$mark" "$tolerance" || fail "the main window cannot be read"
    if [ "$pixels" -gt $((base + ${3:-600})) ]; then
      echo "$2: its focus ring shows after $press Tabs"
      return 0
    fi
  done
  fail "$2 never showed its focus ring in 150 Tabs"
}
press_to_open() { # TITLE KEY...: the keys open the window of this title
  xdotool key --delay 100 "${@:2}"
  wait_for "\"$1\" to open on ${*:2}" window_shown "$1"
}

# --- The mixer's instrument list of the Bass open (Space on it, reached with Tab) while
# song 1's vamp plays keeps the transport's keys: Right does not release the vamp, "."
# jumps to no marker, as the measure shows: it comes round to the beat it showed before
# the keys. Shift+Space, which means nothing to a list, is Stop there too: the list
# closes without choosing the row Down moved its highlight to (the Bass keeps its
# instrument) and the music stops. Opened again, Escape closes the list, and neither
# Space nor Escape reached the transport.
keys "$window" space
wait_for "Space to start the vamp" playing
wait_for "the vamp badge while the vamp plays" badge_is "$vamp_badge"
tab_to bass_box "the Bass's instrument list" 150 playing 133646 12
dump bass_closed
xdotool key space
wait_for "the Bass's instrument list to open on Space" area_changed bass_closed bass_list
dump vamp_beat
xdotool key Right period
wait_for "the vamp to come round to the beat it showed, the list open" area_as vamp_beat measure
badge_is "$vamp_badge" || fail "the vamp was left"
xdotool key Down shift+space
wait_for "Shift+Space from the open list to stop the music" at_rest
wait_for "the Bass's instrument list to close on Shift+Space" area_as bass_closed bass_list
dump now
differ_in now bass_closed bass_box && [ "$pixels" -lt 20 ] || fail "Shift+Space from the open list chose an instrument"
xdotool key space
wait_for "the Bass's instrument list to open again on Space" area_changed bass_closed bass_list
xdotool key Escape
wait_for "the Bass's instrument list to close on Escape" area_as bass_closed bass_list
at_rest || fail "Space or Escape on the instrument list reached the transport"
echo "the mixer: an open instrument list kept Right and \".\" from the transport; Shift+Space there closed it and stopped"

# --- Return in the count and percent fields.
type_and_press row_repeat "Edit Repeat" count 3 Return
type_and_press row_vamp "Edit Vamp" count 2 Return
type_and_press row_tempo "Edit Tempo Scale" percent 95 Return
keys "$window" ctrl+s
wait_for "the saved change log" logs_are 2
asked_from=""
wait_for "the \"Save Complete\" message" question_shown
close_with "$found" "the \"Save Complete\" message" Return
"$logprint" "$(newest_log)" >"$scratch/log_typed.txt" || fail "the saved change log cannot be read"
grep -q "^song 1 A 7680-11520 count=3 " "$scratch/log_typed.txt" || fail "the repeat's typed count is not saved"
grep -q "^song 1 @ 0-3840 count=2 " "$scratch/log_typed.txt" || fail "the vamp's typed count is not saved"
grep -q "^song 1 D 21120-26880 count=0 factor=0.95 " "$scratch/log_typed.txt" ||
  fail "the tempo scale's typed percent is not saved"
echo "the typed values are saved"

# --- The lists from the keys alone, the pointer parked beside the tabs: Tab goes on
# until the list shows its focus ring, Up and Down choose a row, Return acts on it, and
# the focus comes back to the list when the window Return opened closes.
# Return in a tool window opened on an existing edit presses its OK, untouched: the
# window closes and the main window settles with the keyboard.
ok_with() { # WINDOW WHAT
  wait_for "$2 to be drawn" drawn_at "$1" tool_ok
  keys "$1" Return
  wait_for "$2 to close on Return (OK)" window_gone "$1"
  xdotool windowactivate --sync "$window" 2>/dev/null || true
  wait_for "the main window to settle after $2" settled "$window"
}
xdotool mousemove --window "$window" ${at[quiet]}

# The event list: the second row is the repeat, the first the vamp. The Tabs start from
# the window (Escape): the list edited last with a double-click has the keyboard again,
# with the edited tempo scale (its eighth row) still chosen, so six Ups reach the repeat.
keys "$window" Escape
tab_to events "the event list"
press_to_open "Edit Repeat" Up Up Up Up Up Up Return
close_with "$found" "\"Edit Repeat\"" Escape
# Back on the list without a Tab: Up chooses the vamp.
wait_for "the main window to have the keyboard again" settled "$window"
press_to_open "Edit Vamp" Up Return
close_with "$found" "\"Edit Vamp\"" Escape
# OK (Return in the tool) on the edit gives the keyboard back to the list as Escape does,
# with the edited row still chosen: Down and Return go on to the repeat's row.
wait_for "the main window to have the keyboard again" settled "$window"
press_to_open "Edit Vamp" Return
ok_with "$found" "\"Edit Vamp\""
press_to_open "Edit Repeat" Down Return
ok_with "$found" "\"Edit Repeat\""
press_to_open "Edit Vamp" Up Return
close_with "$found" "\"Edit Vamp\"" Escape

# The playlist: Up and Down move its highlight and load nothing, so the music plays on
# (Space, which the list does not take, started it); Return loads the highlighted song
# (other events are listed).
tab_to songs "the playlist"
dump song_1
keys "$window" space
wait_for "Space from the playlist to start the music" playing
dump highlight_1
xdotool key Down
wait_for "Down to move the playlist's highlight" area_changed highlight_1 songs
music_moves "after Down in the playlist"
dump now
differ_in now song_1 events && [ "$pixels" -lt 20 ] || fail "Down in the playlist listed another song's events"
keys "$window" shift+space
wait_for "Shift+Space from the playlist to stop the music" at_rest
xdotool key Return
wait_for "song 2 to be listed on Return" area_changed song_1 events
dump song_2
xdotool key Up Return
wait_for "song 1 to be listed again on Up and Return" area_changed song_2 events
wait_for "the event list of song 1" settled "$window"
echo "the playlist: Down moved its highlight while the music played on; Return loaded the song"



# The marker list (shown with a click on its tab): Down chooses the marker, Return edits it.
click "$window" marker_tab
xdotool mousemove --window "$window" ${at[quiet]}
tab_to middle "the marker list"
press_to_open "Edit Marker" Down Return
close_with "$found" "\"Edit Marker\"" Escape
# OK there too: Return edits the same marker again.
press_to_open "Edit Marker" Return
ok_with "$found" "\"Edit Marker\""
press_to_open "Edit Marker" Return
close_with "$found" "\"Edit Marker\"" Escape
echo "the event list, the playlist and the marker list answer Up, Down and Return, also after OK"

# The mixer from the keys (Shift+Tab to its tab, Space shows it): each Tab through it
# shows the control it reaches, the mixer scrolling to those below its visible part,
# until the keyboard leaves it for the event panel.
keys "$window" shift+Tab space
wait_for "the mixer, shown by Space on its tab" settled "$window"
cp "$scratch/shots/settle_b.xwd" "$scratch/shots/events_before.xwd"
cp "$scratch/shots/settle_b.xwd" "$scratch/shots/mixer_before.xwd"
# A Tab is drawn when the picture changes, in the mixer or in the event panel; only then
# does the wait for it to settle begin. (Settling alone, two like dumps, also holds before
# a slow redraw has begun: the Tab's picture then came after the dumps, and the next Tab
# was taken for one that showed nothing.) A Tab that shows nothing fails at the deadline.
tab_shown() {
  dump now && differ_in now events_before events || return 1
  [ "$pixels" -le 50 ] || return 0
  differ_in now mixer_before middle && [ "$pixels" -gt 20 ]
}
for press in $(seq 1 100); do
  xdotool key Tab
  watched_pid=$program_pid session_wait "Tab $press in the mixer to show" tab_shown ||
    fail "Tab $press in the mixer showed nothing: the control it reached lies outside the mixer's visible part ($session_problem)"
  wait_for "the main window to settle after a Tab in the mixer" settled "$window"
  differ_in settle_b events_before events || fail "the main window cannot be read"
  if [ "$pixels" -gt 50 ]; then
    echo "the mixer: each of its $((press - 1)) Tab stops showed as the keyboard reached it"
    break
  fi
  cp "$scratch/shots/settle_b.xwd" "$scratch/shots/mixer_before.xwd"
  [ "$press" -lt 100 ] || fail "the keyboard never left the mixer in 100 Tabs"
done

# Past Logs (File > View Past Logs...): the keyboard starts in the local list (the
# installed log, then the one saved above); Down, Down, Up and Down choose its second row,
# the log in use, and Return loads it again, so the walk goes on with the same edits.
# The window closes once the log is loaded and the main window shows it; the steps
# below that find this session's edits tell the log in use from the installed one.
menu_entry 50 103
wait_for "the past logs" window_shown "Event Log Manager"
logs_window=$found
wait_for "the past logs to be drawn" settled "$logs_window"
keys "$logs_window" Down Down Up Down Return
wait_for "the past logs to close once the log chosen with Return is loaded" window_gone "$logs_window"
wait_for "the main window to show the loaded log" settled "$window"
echo "Past Logs: Up, Down and Return loaded the chosen log"

# --- Escape and Return in the Acknowledgments window (Help > About > Acknowledgments).
dump before_about
menu_entry 250 250
wait_for "the About popup" area_changed before_about about
wait_for "the About popup to be drawn" drawn_at "$window" about_acknowledgments
dump about_open
for key in Escape Return; do
  click "$window" about_acknowledgments
  wait_for "the Acknowledgments window" window_shown "Acknowledgments"
  close_with "$found" "the Acknowledgments window" "$key"
done
keys "$window" Escape
# Gone once most of what it covered is back: the panels below it may have changed meanwhile.
about_gone() {
  local shown
  differ_in before_about about_open about || return 1
  shown=$pixels
  dump now && differ_in about_open now about && [ $((pixels * 4)) -ge $((shown * 3)) ]
}
wait_for "the About popup to close" about_gone

# --- The state of the playlist's highlighted song (song 1), the Tab stop after its
# rows: Space cycles it (plays, then runs on from the song before), Ctrl+Z and
# Ctrl+Shift+Z undo and redo it as an edit; the saved log holds it (checked at the end).
tab_to song_states "the state of the playlist's highlighted song" 150
dump state_plays
xdotool key space
wait_for "Space to cycle the song's state" area_changed state_plays song_states
wait_for "the song's new state to be drawn" settled "$window"
dump state_continue
keys "$window" ctrl+z
wait_for "Ctrl+Z to undo the song's state" area_as state_plays song_states
keys "$window" ctrl+shift+z
wait_for "Ctrl+Shift+Z to redo the song's state" area_as state_continue song_states
keys "$window" Escape
echo "the playlist: Space cycled the song's state, Ctrl+Z and Ctrl+Shift+Z undid and redid it"

# An edit to ask about: the repeat's count one up (4), unsaved: Ctrl+Q asks
# the close question from here on.
open_row row_repeat "Edit Repeat"
tool=$found
wait_for "the \"Edit Repeat\" window to be drawn" drawn_at "$tool" count_plus
click "$tool" count_plus
click "$tool" repeat_ok
wait_for "the \"Edit Repeat\" window to close" window_gone "$tool"

# A focused control that disables itself hands the keyboard to the control beside it: in
# "Edit Repeat" (count 4) Space on the count's "-" (Shift+Tab from its field) steps the
# count down to 1, where the "-" greys out and the keyboard goes on to the field; Tab from
# there reaches "+", and Space on it makes the count 2 again. The window is opened while
# the music plays: Shift+Space back in the count's field (which takes only numbers) stops
# it and types nothing. Escape keeps the count 4.
keys "$window" Escape
wait_for "the main window to settle" settled "$window"
keys "$window" space
wait_for "Space to start the music" playing
open_row row_repeat "Edit Repeat"
tool=$found
wait_for "the \"Edit Repeat\" window to be drawn" drawn_at "$tool" count_plus
click "$tool" count
keys "$tool" shift+Tab space space
count_is() { dump now "$tool" && differ_in now "$1" count_digits && [ "$pixels" = 0 ]; } # DUMP
wait_for "Space on \"-\" to step the count down to 2" settled "$tool"
cp "$scratch/shots/settle_b.xwd" "$scratch/shots/count_2.xwd"
xdotool key space
wait_for "Space on \"-\" to step the count down to 1" area_changed_in "$tool" count_2 count_digits
wait_for "\"Edit Repeat\" to settle at count 1" settled "$tool"
xdotool key Tab space
wait_for "Tab and Space from where \"-\" left the keyboard to press \"+\" (count 2)" count_is count_2
# The count read with the field left again (Tab), unmarked as in the picture of 2.
xdotool key shift+Tab shift+space Tab
wait_for "\"Edit Repeat\" to settle after Shift+Space in the count's field" settled "$tool"
count_is count_2 || fail "Shift+Space in the count's field changed the count"
close_with "$tool" "\"Edit Repeat\" after its \"-\" greyed out" Escape
wait_for "the main window at the stopped start: Shift+Space in the count's field stopped the music" at_rest
echo "\"Edit Repeat\": Shift+Space in the count's field stopped the music and typed nothing"

# --- The main window from the keyboard alone: a key goes to the control with the focus,
# and to the transport only when no control takes it. None of these starts the music:
# afterwards the transport and the measure still show the stopped start (music that
# started would have lit the pause button and moved the beat), and a Space given back
# to the window then plays.
# F10 opens the main menu on its first entry; Right opens File, and does not play.
dump before_menu
keys "$window" F10
wait_for "the main menu, opened with F10" area_changed before_menu menus
dump before_file
keys "$window" Right
wait_for "the File menu, opened with Right" area_changed before_file submenu
keys "$window" Escape Escape
wait_for "the main menu to close on Escape" about_gone_from before_menu menus
# Shift+F10, the Menu key and Alt pressed and let go alone open it as F10 does, and
# Alt+F opens it with File open.
for key in shift+F10 Menu alt; do
  keys "$window" "$key"
  wait_for "the main menu, opened with $key" area_changed before_menu menus
  keys "$window" Escape
  wait_for "the main menu to close on Escape after $key" about_gone_from before_menu menus
done
keys "$window" alt+f
wait_for "the main menu, opened with Alt+F" area_changed before_menu menus
wait_for "the File menu, opened with Alt+F" area_changed before_file submenu
keys "$window" Escape Escape
wait_for "the main menu to close on Escape" about_gone_from before_menu menus
echo "F10, Shift+F10, the Menu key, Alt and Alt+F opened the main menu and Escape closed it"
# Help > About from the keys while the music plays: F10, Down to Help, Right, Return. It
# opens on Close with its focus ring; Shift+Space there stops the music and the popup
# stays (seen once it is closed below); Shift+Tab and Return press its Acknowledgments.
keys "$window" space
wait_for "Space to start the music" playing
keys "$window" F10
wait_for "the main menu, opened with F10" area_changed before_menu menus
keys "$window" Down Down Down Down Down Right Return
wait_for "the About popup, opened from the keys" area_changed before_about about
about_close_focused() { dump now && count_in now about_close "$ring" 40 && [ "$pixels" -gt 60 ]; }
wait_for "the About popup's Close to show the keyboard" about_close_focused
keys "$window" shift+space
dump about_stopped
about_still_open() { differ_in before_about about_stopped about && [ "$pixels" -gt 3000 ]; }
about_still_open || fail "Shift+Space closed the About popup"
keys "$window" shift+Tab Return
wait_for "the Acknowledgments window, opened from the keys" window_shown "Acknowledgments"
thanks=$found
# The keyboard starts in the licence text: Escape, Return and the keypad's Enter there
# close the window.
for key in Escape Return KP_Enter; do
  [ -n "$thanks" ] || {
    keys "$window" Return
    wait_for "the Acknowledgments window again" window_shown "Acknowledgments"
    thanks=$found
  }
  wait_for "the Acknowledgments text to be drawn" drawn_at "$thanks" thanks_text
  keys "$thanks" "$key"
  wait_for "the Acknowledgments window to close on $key in its text" window_gone "$thanks"
  echo "the Acknowledgments window: $key in its text closed it"
  thanks=""
done
# Space turns a page of the text at once (no Tab first), and Ctrl+Q there asks the close
# question (answered Cancel with Escape: the program runs on).
keys "$window" Return
wait_for "the Acknowledgments window again" window_shown "Acknowledgments"
thanks=$found
wait_for "the Acknowledgments text to be drawn" drawn_at "$thanks" thanks_text
dump thanks_top "$thanks"
thanks_turned() { dump now "$thanks" && differ_in now thanks_top thanks_page && [ "$pixels" -gt 500 ]; }
keys "$thanks" space
wait_for "Space to turn the Acknowledgments text a page" thanks_turned
asked_from=$thanks
keys "$thanks" ctrl+q
wait_for "the close question, asked with Ctrl+Q from the Acknowledgments window" question_shown
close_with "$found" "the close question asked from the Acknowledgments window" Escape
asked_from=""
close_with "$thanks" "the Acknowledgments window" Escape
keys "$window" Escape
wait_for "the About popup to close" about_gone
wait_for "the main window at the stopped start: Shift+Space in the About popup stopped the music" at_rest
echo "Shift+Space in the About popup stopped the music"
# Tab to the tabs (Music Edit, then Score): Space presses the Score tab, Shift+Tab and
# Space go back to Music Edit; Escape gives the keys back to the window.
page_colour=EEEEEE
page_shown() { dump now && count_in now score_view "$page_colour" 12 && [ "$pixels" -gt 20000 ]; }
page_hidden() { dump now && count_in now score_view "$page_colour" 12 && [ "$pixels" -lt 2000 ]; }
keys "$window" Escape Tab Tab space
wait_for "the score, shown by Space on its tab" page_shown
keys "$window" shift+Tab space
wait_for "the music-edit page, shown by Space on its tab" page_hidden
keys "$window" Escape
# The menu opened and closed once more gives any music started above the time to show.
keys "$window" F10
wait_for "the main menu, opened with F10" area_changed before_menu menus
keys "$window" Escape
wait_for "the main menu to close on Escape" about_gone_from before_menu menus
at_rest || fail "a key meant for a control started the music"
# Now Space is the window's: it plays, from stopped; Shift+Space stops.
keys "$window" space
wait_for "Space to start the music" playing
keys "$window" shift+space
wait_for "Shift+Space to stop the music" at_rest
echo "keys on the menu, the About popup, the Acknowledgments and the tabs went to them; Space played only from the window"
# Shift+Space stops the music wherever the focus is: on the edit bar's Caesura (which
# Space would press, opening "Create Caesura"), on the transport's Next (song 2) and on
# the Marker List tab, reached with Tab while the music plays. The measure is back at the
# start of song 1 and the transport stopped, no tool window opened and the middle panel
# shows what it showed.
area[middle_page]="460 462 440 280" # main window: the marker list or the mixer, below its tabs
for control in caesura_button next_song marker_tab_area; do
  keys "$window" Escape
  wait_for "the main window to settle" settled "$window"
  dump before_play
  keys "$window" space
  wait_for "Space to start the music" playing
  tab_to "$control" "$control" 150 playing
  xdotool key shift+space
  wait_for "Shift+Space on the focused $control to stop the music" at_rest
  ! window_shown "Create Caesura" || fail "Shift+Space on the focused $control opened \"Create Caesura\""
  wait_for "the main window to settle" settled "$window"
  differ_in settle_b before_play middle_page && [ "$pixels" -lt 20 ] ||
    fail "Shift+Space on the focused $control changed the middle panel"
  differ_in settle_b before_play events && [ "$pixels" -lt 20 ] || fail "Shift+Space on the focused $control listed another song"
  echo "Shift+Space on the focused $control stopped the music"
done
# Pause, greyed by the Stop that Shift+Space on it gives, hands the keyboard on to Exit
# Vamp (lit: the playhead is back in song 1's vamp), which shows its focus ring over its
# lit face; Escape gives the keys back to the window.
keys "$window" Escape
wait_for "the main window to settle" settled "$window"
keys "$window" space
wait_for "Space to start the music" playing
tab_to pause "the transport's Pause" 150 playing
xdotool key shift+space
wait_for "Shift+Space on the focused Pause to stop the music" at_rest
count_in rest exit_vamp "$ring" 40 || fail "the main window cannot be read"
exit_vamp_lit=$pixels
exit_vamp_focused() { dump now && count_in now exit_vamp "$ring" 40 && [ "$pixels" -gt $((exit_vamp_lit + 60)) ]; }
wait_for "the lit Exit Vamp to show the keyboard Pause handed on" exit_vamp_focused
# (Its lit face holds the hue its pulse had at the Stop: only the ring is compared.)
exit_vamp_ring=$pixels
keys "$window" Escape
exit_vamp_left() { dump now && count_in now exit_vamp "$ring" 40 && [ "$pixels" -lt $((exit_vamp_ring - 60)) ]; }
wait_for "Escape to give the keys back to the window" exit_vamp_left
echo "Pause greyed by the Stop handed the keyboard on to the lit Exit Vamp, which showed it"
# Jump to Bar's field takes only bar numbers: Shift+Space there stops the music and types
# nothing, so "9" and Return jump to bar 9 (stopped there, the prompt gone); a jump to
# bar 1 then goes back to the start.
keys "$window" space
wait_for "Space to start the music" playing
dump before_jump
keys "$window" ctrl+b
wait_for "the Jump to Bar prompt" area_changed before_jump jump
xdotool type --delay 60 9
xdotool key shift+space Return
wait_for "the Jump to Bar prompt to take \"9\" and close" area_as before_jump beside_tabs
stopped_elsewhere() { dump now && differ_in now rest pause && [ "$pixels" -lt 20 ] && differ_in now rest measure && [ "$pixels" -gt 50 ]; }
wait_for "the music stopped at bar 9 by Shift+Space in Jump to Bar's field" stopped_elsewhere
dump before_jump
keys "$window" ctrl+b
wait_for "the Jump to Bar prompt" area_changed before_jump jump
xdotool type --delay 60 1
xdotool key Return
wait_for "a jump to bar 1 to go back to the start" at_rest
echo "Jump to Bar: Shift+Space in its field stopped the music and typed nothing"
keys "$window" Escape

# Shift+Space stops the music from every window of the program, before any control of the
# window sees it: "Create Caesura" opened from its button while the music plays (its In
# Bar has the keyboard), the SFX Manager and the close question (asked for the unsaved
# count above). The window stays, nothing in it pressed (no OK, Cancel or Create); closed
# with Escape, it uncovers a main window at the stopped start (music that played on would
# show in the pause button and the measure).
at[caesura]="122 404"
for other in "Create Caesura" "SFX Manager" "the close question"; do
  keys "$window" Escape
  wait_for "the main window to settle" settled "$window"
  keys "$window" space
  wait_for "Space to start the music" playing
  case $other in
    "Create Caesura") click "$window" caesura ;;
    "SFX Manager") keys "$window" shift+ctrl+s ;;
    *) keys "$window" ctrl+q ;;
  esac
  if [ "$other" = "the close question" ]; then
    asked_from=""
    wait_for "$other" question_shown
  else
    wait_for "\"$other\"" window_shown "$other"
  fi
  shown=$found
  wait_for "\"$other\" to be drawn" settled "$shown"
  keys "$shown" shift+space
  wait_for "\"$other\" to settle after Shift+Space" settled "$shown"
  ! x_session_window_gone "$shown" || fail "Shift+Space closed \"$other\""
  ! window_shown "Create Instance" || fail "Shift+Space in \"$other\" pressed its Create"
  close_with "$shown" "\"$other\"" Escape
  wait_for "the main window at the stopped start after \"$other\"" at_rest
  echo "Shift+Space in \"$other\" stopped the music and pressed nothing there"
done
keys "$window" Escape

# Ctrl+Q in the effect instance editor (over the SFX Manager, $sfx) asks the close
# question as in every window; Escape answers it Cancel and the editor stays.
quit_asked_in() { # EDITOR TITLE
  local editor=$1
  question_over() { found=$(x_session_dialog velora2 "$window" "$sfx" "$editor") && [ -n "$found" ]; }
  wait_for "\"$2\" to be drawn" settled "$editor"
  keys "$editor" ctrl+q
  wait_for "the close question, asked with Ctrl+Q from \"$2\"" question_over
  close_with "$found" "the close question asked from \"$2\"" Escape
  window_shown "$2" || fail "the close question's Cancel closed \"$2\""
  kill -0 "$program_pid" 2>/dev/null || fail "Cancel ended the program"
}

# --- Return presses the focused button, not the default one. The tools open on the
# whole song (Ctrl+A); Return with Cancel focused (Shift+Tab from OK) creates nothing.
keys "$window" ctrl+a
for name in transpose cut; do
  at[tool]="${tool_x[$name]} 400"
  click "$window" tool
  wait_for "the tool \"${tool_title[$name]}\"" window_shown "${tool_title[$name]}"
  tool=$found
  wait_for "the tool \"${tool_title[$name]}\" to be drawn" drawn_at "$tool" tool_ok
  keys "$tool" shift+Tab shift+Tab Return
  wait_for "\"${tool_title[$name]}\" to close on Return with Cancel focused" window_gone "$tool"
  echo "\"${tool_title[$name]}\": Return with Cancel focused cancelled"
done
# The SFX Manager: an effect chosen (a click on the first), Create focused (Shift+Tab
# to Close, then past the grey Delete and Edit), Return creates an instance: its editor
# opens and the manager stays.
keys "$window" shift+ctrl+s
wait_for "the SFX Manager" window_shown "SFX Manager"
sfx=$found
wait_for "the SFX Manager to be drawn" drawn_at "$sfx" sfx_edit
click "$sfx" sfx_effect
keys "$sfx" shift+Tab shift+Tab Return
wait_for "the instance editor, opened by Return on Create" window_shown "Create Instance"
editor=$found
quit_asked_in "$editor" "Create Instance"
close_with "$editor" "the instance editor opened by Return on Create" Escape
window_shown "SFX Manager" || fail "Return on Create closed the SFX Manager"
close_with "$sfx" "the SFX Manager" Escape

# --- Escape in the MIDI Manager, opened three times: the later times its source is
# connected. A learn ends with its window: Learn on Play (a click) and then Escape, or
# then Close (a click), leave no learn armed: opened again, Play's row shows Learn and an
# unlit lamp, as before the learn. There Learn reads Cancel while Play learns, and a
# click on it ends the learn.
# Play's boxes and lamp as at the first opening (Learn itself may show the focus).
midi_row_as_fresh() { # WINDOW
  dump now "$1" && differ_in now midi_fresh play_boxes && [ "$pixels" -lt 20 ] &&
    differ_in now midi_fresh play_lamp && [ "$pixels" -lt 20 ]
}
midi_learn_drawn() { dump now "$1" && count_in now play_learn_face 525252 8 && [ "$pixels" -gt 300 ]; } # WINDOW
midi_row_learning() { dump now "$1" && differ_in now midi_fresh play_row && [ "$pixels" -gt 200 ]; } # WINDOW
for time in first second third; do
  keys "$window" shift+ctrl+m
  wait_for "the MIDI Manager, opened the $time time" window_shown "MIDI Manager"
  midi=$found
  wait_for "the MIDI Manager to be drawn" drawn_at "$midi" play_learn
  if [ "$time" = first ]; then
    wait_for "Play's Learn to be drawn" midi_learn_drawn "$midi"
    wait_for "the MIDI Manager to settle" settled_in "$midi" midi_whole
    cp "$scratch/shots/settle_b.xwd" "$scratch/shots/midi_fresh.xwd"
  else
    wait_for "Play's row to show no learn, the MIDI Manager opened the $time time" midi_row_as_fresh "$midi"
  fi
  click "$midi" play_learn
  wait_for "Play's row to learn, its Learn reading Cancel" midi_row_learning "$midi"
  case $time in
    first) close_with "$midi" "the MIDI Manager, Play learning," Escape ;;
    second)
      click "$midi" midi_close
      wait_for "Close to close the MIDI Manager, Play learning" window_gone "$midi"
      ;;
    third)
      click "$midi" play_learn
      wait_for "Cancel to end Play's learn" midi_row_as_fresh "$midi"
      close_with "$midi" "the MIDI Manager" Escape
      ;;
  esac
done
echo "the MIDI Manager: a learn ended with its window (Escape, Close) and with Cancel"
if grep -F "MIDI Source Error" "$scratch/run.stderr"; then
  fail "the MIDI Manager found its own source busy when opened again"
fi

# --- The effect manager from the keys alone, opened twice: the keyboard starts in the
# effect list, Tab goes on to the instances, Down chooses one and Return edits it; the
# first time Tab goes on to the chosen instance's preview, where Space plays it (a
# stream of the program's on the audio daemon, the button a stop square) and Space again
# stops it, and Shift+Tab goes back to the list; the second time Tab goes round the
# preview, the buttons (Create, Edit, Delete, Close) and back through both lists first.
streams() { XDG_RUNTIME_DIR="$scratch/runtime" pactl list short sink-inputs 2>/dev/null | wc -l; }
stop_red=D83A3A
previewing() { dump now "$sfx" && count_in now preview "$stop_red" 30 && [ "$pixels" -gt 40 ] && [ "$(streams)" -gt "$quiet_streams" ]; }
not_previewing() { dump now "$sfx" && count_in now preview "$stop_red" 30 && [ "$pixels" -lt 10 ]; }
for time in first second; do
  keys "$window" shift+ctrl+s
  wait_for "the SFX Manager, opened the $time time" window_shown "SFX Manager"
  sfx=$found
  wait_for "the SFX Manager to be drawn" settled "$sfx"
  if [ "$time" = first ]; then
    keys "$sfx" Tab Down
    quiet_streams=$(streams)
    keys "$sfx" Tab space
    wait_for "Space on the focused preview to play the instance" previewing
    window_shown "Edit Instance" && fail "Space on the preview opened the instance editor"
    keys "$sfx" space
    wait_for "Space on the preview again to stop it" not_previewing
    echo "the SFX Manager: Space on the chosen instance's preview played it and stopped it"
    keys "$sfx" shift+Tab
  else
    keys "$sfx" Tab Down Tab Tab Tab Tab Tab Tab Tab
  fi
  press_to_open "Edit Instance" Return
  editor=$found
  [ "$time" = second ] || quit_asked_in "$editor" "Edit Instance"
  close_with "$editor" "the instance editor, opened the $time time" Escape
  close_with "$sfx" "the SFX Manager" Escape
done
# Stop silences what the program plays, an effect's preview included: with the music
# playing, the chosen instance (the Rain loop) previewing in the SFX Manager, Shift+Space
# there stops both (no stream of the program's left on the audio daemon but those before
# the preview, the preview button no stop square).
keys "$window" Escape
keys "$window" space
wait_for "Space to start the music" playing
keys "$window" shift+ctrl+s
wait_for "the SFX Manager" window_shown "SFX Manager"
sfx=$found
wait_for "the SFX Manager to be drawn" settled "$sfx"
keys "$sfx" Tab Down Down
quiet_streams=$(streams)
keys "$sfx" Tab space
rain_previewing() {
  dump now "$sfx" && count_in now preview_rain "$stop_red" 30 && [ "$pixels" -gt 40 ] && [ "$(streams)" -gt "$quiet_streams" ]
}
wait_for "Space on the focused preview to play the Rain loop" rain_previewing
keys "$sfx" shift+space
preview_silent() {
  dump now "$sfx" && count_in now preview_rain "$stop_red" 30 && [ "$pixels" -lt 10 ] && [ "$(streams)" -le "$quiet_streams" ]
}
wait_for "Shift+Space to stop the Rain loop's preview" preview_silent
close_with "$sfx" "the SFX Manager" Escape
wait_for "the main window at the stopped start: Shift+Space in the SFX Manager stopped the music" at_rest
echo "the SFX Manager: Shift+Space stopped the music and the Rain loop's preview"

# --- Escape in the instance editor after the volume was typed into its value popup.
keys "$window" shift+ctrl+s
wait_for "the SFX Manager" window_shown "SFX Manager"
sfx=$found
wait_for "the SFX Manager to be drawn" drawn_at "$sfx" sfx_edit
click "$sfx" sfx_instance
click "$sfx" sfx_edit
wait_for "the instance editor" window_shown "Edit Instance"
editor=$found
wait_for "the instance editor to be drawn" drawn_at "$editor" volume
# The picture to compare with is one that holds still: on a busy machine the first
# frames may not show the instance's values yet.
dump editor_before "$editor"
editor_still() {
  dump now "$editor" && differ_in now editor_before volume_popup && [ "$pixels" -eq 0 ] && return 0
  cp "$scratch/shots/now.xwd" "$scratch/shots/editor_before.xwd" 2>/dev/null || true
  return 1
}
wait_for "the instance editor to hold still" editor_still
click "$editor" volume 1 3
popup_open() { dump now "$editor" && differ_in now editor_before volume_popup && [ "$pixels" -gt 3000 ]; }
popup_closed() { dump now "$editor" && differ_in now editor_before volume_popup && [ "$pixels" -lt 1500 ]; }
wait_for "the volume's value popup" popup_open
keys "$editor" ctrl+a
xdotool type --delay 60 -- "-6"
xdotool key Return
wait_for "the value popup to take the volume and close" popup_closed
# The keyboard is back on the slider: Left moves it.
wait_for "the instance editor to settle after its value popup" settled "$editor"
cp "$scratch/shots/settle_b.xwd" "$scratch/shots/volume_typed.xwd"
xdotool key Left Left Left
slider_moved() { dump now "$editor" && differ_in now volume_typed volume_bar && [ "$pixels" -gt 20 ]; }
wait_for "Left to move the volume slider, which has the keyboard again after its value popup" slider_moved
echo "the instance editor: the volume slider had the keyboard again after its value popup"
close_with "$editor" "the instance editor, after its value popup" Escape

# --- Ctrl+Q in the effect manager and in the MIDI Manager: the close question.
asked_from=$sfx
keys "$sfx" ctrl+q
wait_for "the close question, asked with Ctrl+Q from the SFX Manager" question_shown
# Escape answers it Cancel: the program runs on.
close_with "$found" "the close question" Escape
kill -0 "$program_pid" 2>/dev/null || fail "Cancel ended the program"
window_shown "SFX Manager" || fail "the SFX Manager went with the close question's Cancel"
# Return with the question's Cancel focused (its last button: one Tab from Save and
# Close, where it opens) is Cancel too: nothing saved, the program runs on.
keys "$sfx" ctrl+q
wait_for "the close question, asked again" question_shown
keys "$found" Tab Return
wait_for "the close question to close on Return with Cancel focused" question_gone
kill -0 "$program_pid" 2>/dev/null || fail "Return with Cancel focused ended the program"
logs_are 2 || fail "Return with the close question's Cancel focused saved"
close_with "$sfx" "the SFX Manager" Escape
# A newer change log in the show folder, as another copy of the program saves one: Ctrl+S
# asks, and Return with its Cancel focused (its first button: one Shift+Tab from Save
# Anyway, where it opens) saves nothing.
newer="${show}/$(basename "$(newest_log)" | sed 's/-[0-9.]*\.logdata$//')-5.0.logdata"
cp "$(newest_log)" "$newer"
asked_from=""
keys "$window" ctrl+s
wait_for "the \"Newer Change Log\" question" question_shown
keys "$found" shift+Tab Return
wait_for "the \"Newer Change Log\" question to close on Return with Cancel focused" question_gone
logs_are 3 || fail "Return with the \"Newer Change Log\" question's Cancel focused saved a version"
rm -f "$newer"
echo "the close question and the \"Newer Change Log\" question: Return with Cancel focused saved nothing"
keys "$window" shift+ctrl+m
wait_for "the MIDI Manager" window_shown "MIDI Manager"
asked_from=$found
keys "$found" ctrl+q
wait_for "the close question, asked with Ctrl+Q from the MIDI Manager" question_shown
# Return answers it Save and Close.
keys "$found" Return
program_ended() { ! kill -0 "$program_pid" 2>/dev/null; }
session_wait "the program to save and end" program_ended || fail "$session_problem"
set +e
wait "$program_pid"
code=$?
set -e
program_pid=""
[ "$code" = 0 ] || fail "exit code $code, expected 0"
logs_are 3 || fail "Save and Close wrote no change log"
"$logprint" "$(newest_log)" >"$scratch/log_closed.txt" || fail "the change log saved on closing cannot be read"
grep -q "^song 1 A 7680-11520 count=4 " "$scratch/log_closed.txt" || fail "Save and Close lost the edit"
grep -qx "song 1 state=1" "$scratch/log_closed.txt" ||
  fail "the song state set from the keys is not saved: $(grep "^song 1 state" "$scratch/log_closed.txt")"
# Return with Cancel focused made no transposition and no cut.
for code in B C; do
  [ "$(grep -c "^song 1 $code " "$scratch/log_closed.txt")" = "$(grep -c "^song 1 $code " "$scratch/log_start.txt")" ] ||
    fail "a tool closed with Return on its Cancel made an edit: $(grep "^song 1 $code " "$scratch/log_closed.txt")"
done
echo "Ctrl+Q asked the close question from the SFX Manager and the MIDI Manager"

# Nothing on standard error but the question window's "Closing" (twice asked): no QML
# warning, no X library complaint.
if grep -vxF "qml: Closing" "$scratch/run.stderr" | grep -q .; then
  fail "unexpected output on standard error"
fi
rm -rf "$scratch/shots"
echo "the window keys are done"
