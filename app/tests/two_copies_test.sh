#!/usr/bin/env bash
# Two copies of the program, each on an X server of its own with a window manager (so no
# copy's window covers another's), sharing folders and an audio daemon, on a disk where
# saves meet: a change log's flush waits until both saving copies have reached theirs
# (slow_fsync), so that their saves overlap for certain however busy the machine is.
# Driven with xdotool; every wait is for something the user would see, the program says
# or the disk tells, within the session's deadline.
#
# Same data folder: the second copy says that the show is open in another copy (its
# message, also on standard error) with editing off; when the first copy dies (SIGKILL)
# it switches editing on (a line on standard output, the edit bar lit, a row's tool
# window opening on a double-click) on the newest change log of the folder, which it
# loads and names, so that its next save holds the edits saved meanwhile; and a copy
# started after that says nothing: a dead copy blocks nothing. When editing comes back
# to a copy, the mix the other copy saved comes with it: shown and played, and what the
# copy then changes is written over it, not its own start's mix; the learned MIDI
# commands saved meanwhile come with it too, and so do a recovery copy of unsaved edits
# the other copy left (offered at once) and what the other copy's close found wrong
# with the mix file (told on its status line). The second copy, which never touched the
# mixer or its MIDI settings, leaves the settings files another copy saved as they are
# when it ends.
# Every copy's main window and every message it shows lie, frame and all, inside the
# screen (1000 pixels high) where they open: a second copy opened where another copy's
# window already is, which the window manager puts against the screen's bottom edge,
# and its message too.
# Same show folder from two data folders: each copy makes an edit of its own (the
# repeat's count in one, the vamp's in the other) and both save (Ctrl+S) in the same
# moment (each has written its change log before either names it): two change logs
# result, 1.1 and 1.2, each holding its own copy's edit and the version it is named
# after; neither save fails, and the copy that lost version 1.1 says so in its "Save
# Complete" message. Every copy ends with exit code 0.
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
title="Vel|ora - Harbour Lights - Qarn Demo Company"
other_copy_line="Show Open in Another Copy: This show is open in another copy of the program."
editing_on_line="The other copy of the program has ended: editing is switched on."

# Where a user presses in the main window (1366 by 768) and in the tool windows.
declare -A at=(
  [row_vamp]="1140 504"   # event list, first row: the vamp 1:1-3:1
  [row_repeat]="1140 529" # event list, second row: the repeat 5:1-7:1
  [tool_plus]="99 183"    # repeat and vamp tool windows: the count's "+"
  [repeat_ok]="200 219"   # repeat tool window: "OK"
  [vamp_ok]="200 290"     # vamp tool window: "OK"
  [message]="40 30"       # a message window: its background left of the icon
  [piano_mute]="487 627"  # mixer, Instruments: the Piano's "M"
  [bass_mute]="487 661"   # mixer, Instruments: the Bass's "M"
)
# Rectangles (x y w h) of the main window.
declare -A area=(
  [badge]="465 115 170 28"   # status banner: the flow-control badge under the song title
  [edit_bar]="0 400 1350 56" # the edit bar over the lists, greyed while editing is off
  [piano_mute]="479 619 16 16"
  [bass_mute]="479 653 16 16"
)
vamp_badge=088DB9 # the badge's deep sky blue at 70 % over the banner

rm -rf "$scratch"
mkdir -p "$scratch/one" "$scratch/two" "$scratch/runtime" "$scratch/cache" "$scratch/sys" "$scratch/shots" \
  "$scratch/meeting"
chmod 0700 "$scratch/runtime"
"$root/scripts/install-demo-show.sh" "$scratch/one" "$demo"
show="$scratch/one/velora/harbour_lights"
# The second data folder's show is the first one's folder (a shared show folder).
"$root/scripts/install-demo-show.sh" "$scratch/two" "$demo"
rm -rf "$scratch/two/velora/harbour_lights"
ln -s "$show" "$scratch/two/velora/harbour_lights"
# The status banner's cells are centred: a show's album art moves them 45 pixels right.
if [ -f "$show/AlbumArtwork.jpg" ]; then
  read -r x rest <<<"${area[badge]}"
  area[badge]="$((x + 45)) $rest"
fi

# shellcheck source=../../testing/x_session.sh
. "$root/testing/x_session.sh"
declare -A pid=() display=() window=()
trap 'session_stop_all pid' EXIT
trap 'fail "line $LINENO: \"$BASH_COMMAND\" failed"' ERR

fail() {
  trap - ERR
  echo "FAILED: $*"
  local name
  session_print_outputs "$scratch"
  ls -l "$show"
  # Each screen as it was, for the reader.
  for name in "${!display[@]}"; do
    DISPLAY=${display[$name]} xwd -root -silent >"$scratch/shots/failed.xwd" 2>/dev/null &&
      "$shot" png "$scratch/shots/failed.xwd" "$scratch/failed_$name.png" 2>/dev/null &&
      echo "screen of $name: $scratch/failed_$name.png"
  done
  exit 1
}

# The private audio daemon every copy plays into.
if command -v pulseaudio >/dev/null; then
  audio_session_start "$scratch/runtime" >/dev/null || { echo "FAILED: no audio daemon"; exit 1; }
fi
# Each copy on a display of its own; the third starts on the first's once that one died.
for name in first second shared; do
  x_session_start "$scratch/x_$name" || { echo "FAILED: no X session for $name"; exit 1; }
  display[$name]=$DISPLAY
done
display[third]=${display[first]}
# The copy the next xdotool commands and waits are about.
use() { # NAME
  current=$1
  DISPLAY=${display[$1]}
  export DISPLAY
}
current=""
# wait_for DESCRIPTION COMMAND...: runs the command until it succeeds; fails when the
# deadline passes or the current copy ends first.
wait_for() { watched_pid=${pid[$current]:-} session_wait "$current: $1" "${@:2}" || fail "$session_problem"; }

# The preloaded library is not instrumented and comes before the sanitizer's runtime.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
# Where each copy's change-log flush announces itself and waits for the other saving
# copy's, for as long as the test waits for anything.
meeting=$scratch/meeting

start() { # NAME DATA_FOLDER
  use "$1"
  QT_QPA_PLATFORM=xcb XDG_DATA_HOME="$2" XDG_RUNTIME_DIR="$scratch/runtime" XDG_DATA_DIRS="$scratch/sys" \
    XDG_CACHE_HOME="$scratch/cache/$1" QARN_MIDI_BACKEND=virtual LD_PRELOAD="$slow_fsync" \
    QARN_TEST_FSYNC_MEETING="$meeting" QARN_TEST_FSYNC_PARTIES=2 QARN_TEST_FSYNC_WAIT_S="$test_deadline" \
    "${owned[@]}" "$program" >"$scratch/$1.stdout" 2>"$scratch/$1.stderr" &
  pid[$1]=$!
  # One xdotool waits for the window, where a poll would start one every round; its own,
  # where another copy's window of the same title may be on the same screen.
  watched_pid=${pid[$current]} x_session_search "$current: the main window \"$title\"" --all --onlyvisible \
    --pid "${pid[$current]}" --name "^$(printf '%s' "$title" | sed 's/[|.]/\\&/g')\$" || fail "$session_problem"
  window[$current]=$x_session_found
  # The show is loaded and drawn: the playhead stands in song 1's vamp at bar 1.
  wait_for "the vamp badge at the start" badge_is "$vamp_badge"
  on_screen "${window[$1]}" "the main window"
  echo "$1: the main window shows the demo show"
}
said() { grep -qF "$2" "$scratch/$1.$3"; }

# Screen dumps of the current copy's main window and what they show. A dump may fail
# while a window maps or unmaps; the waits then look again.
dump() { xwd -id "${window[$current]}" -silent >"$scratch/shots/$current-$1.xwd" 2>/dev/null; }
# shellcheck disable=SC2086
count_in() { shot_count "$scratch/shots/$current-$1.xwd" ${area[$2]} "$3" "$4"; } # DUMP AREA COLOUR TOLERANCE
# shellcheck disable=SC2086
differ_in() { shot_differ "$scratch/shots/$current-$1.xwd" "$scratch/shots/$current-$2.xwd" ${area[$3]}; } # DUMP_A DUMP_B AREA
badge_is() { dump now && count_in now badge "$1" 30 && [ "$pixels" -gt 300 ]; }
area_changed() { dump now && differ_in now "$1" "$2" && [ "$pixels" -gt 200 ]; }
mute_changed() { dump now && differ_in now "$1" "$2" && [ "$pixels" -gt 60 ]; }

# Input as a user gives it: the pointer moves there and clicks; keys go to the window.
click() { # WINDOW PLACE [CLICKS]
  # shellcheck disable=SC2086
  xdotool mousemove --window "$1" ${at[$2]} click --repeat "${3:-1}" --delay 80 1
}
keys() { # WINDOW KEY...
  xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1" 2>/dev/null || true
  xdotool key --delay 60 "${@:2}"
}
# shellcheck disable=SC2086
drawn_at() { x_session_drawn "$1" ${at[$2]}; } # WINDOW PLACE

# A shown top-level window of the current copy with this title, kept in $found.
found=""
tool_shown() { found=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1) && [ -n "$found" ]; }
tool_gone() { x_session_window_gone "$1"; } # WINDOW
# The program's message window (its title is inside; the caption is empty): a shown
# window of the program besides the main windows of the copies on the current copy's
# screen, larger than the helper windows Qt keeps.
message_window() {
  local name mains=()
  for name in "${!window[@]}"; do
    [ "${display[$name]}" != "$DISPLAY" ] || mains+=("${window[$name]}")
  done
  x_session_dialog velora2 "${mains[@]}"
}
message_shown() { found=$(message_window) && [ -n "$found" ]; }
message_gone() { ! message_window >/dev/null; }
message_height() { xdotool getwindowgeometry "$1" | sed -n 's/.*Geometry: [0-9]*x\([0-9]*\).*/\1/p'; }
on_screen() { x_session_on_screen "$1" "$2" || fail "$current: $session_problem"; } # WINDOW WHAT
close_message() { # WINDOW
  wait_for "the message to be drawn" drawn_at "$1" message
  on_screen "$1" "the message"
  keys "$1" Return
  wait_for "the message to close" message_gone
}

# An edit through a tool window opened by double-clicking its row: the count's "+" and OK.
# The tool window of a row, opened with a double-click (sent again while none shows).
open_row() { # WINDOW ROW TOOL_TITLE
  watched_pid=${pid[$current]:-} session_retry "$current: the \"$3\" window" 20 click "$1" "$2" 2 -- \
    tool_shown "$3" || fail "$session_problem"
}
edit_count() { # ROW TOOL_TITLE OK_PLACE
  open_row "${window[$current]}" "$1" "$2"
  local tool=$found
  wait_for "the \"$2\" window to be drawn" drawn_at "$tool" tool_plus
  click "$tool" tool_plus
  click "$tool" "$3"
  wait_for "the \"$2\" window to close" tool_gone "$tool"
  echo "$current: edited through \"$2\""
}

copy_ended() { ! kill -0 "${pid[$1]}" 2>/dev/null; }
expect_closed() { # NAME
  watched_pid="" session_wait "$1 to end" copy_ended "$1" || fail "$session_problem"
  set +e
  wait "${pid[$1]}"
  local code=$?
  set -e
  unset "pid[$1]" "window[$1]"
  [ "$code" = 0 ] || fail "$1 ended with exit code $code, expected 0"
  echo "$1: closed with exit code 0"
}

# --- Two copies on one data folder: the second says so and leaves editing off.
start first "$scratch/one"
start second "$scratch/one"
wait_for "the notice that the show is open in another copy, on standard error" said second "$other_copy_line" stderr
wait_for "the \"Show Open in Another Copy\" message" message_shown
close_message "$found"
dump editing_off
echo "second: says that the show is open in another copy"
# The settings another copy saves while the second runs (a mix, a learned pedal, a time
# code port, a volume): the second changes none of them, so it must not write them back.
declare -A settings_file=(
  [mixer]="$show/mixersettings"
  [midi_commands]="$scratch/one/velora/midiCommandSettings"
  [time_code]="$scratch/one/velora/midiTimeCodeSettings"
  [general]="$scratch/one/velora/general_settings.qarn"
)
printf '\x13VeloraMixerSettings\x00\x00' >"${settings_file[mixer]}"
printf '\x14MidiCommandsSettings\x00\x00\x00\x00\x00\x01\x00\x02\x90\x00\x3c' >"${settings_file[midi_commands]}"
printf '\x14MidiTimeCodeSettings\x00\x01\x03\x00\x00\x00\x01' >"${settings_file[time_code]}"
printf '[General]\ndefaultVolume=0.5\n' >"${settings_file[general]}"
for kind in "${!settings_file[@]}"; do cp "${settings_file[$kind]}" "$scratch/saved_$kind"; done

# --- Two copies on one show folder from two data folders: an edit in each, saved at once.
start shared "$scratch/two"
# A second copy on the shared copy's data folder, opened on its screen: the window
# manager puts the window where it covers least of the shared copy's, against the
# screen's bottom edge (start and close_message check that it and its message lie
# inside the screen).
display[beside]=${display[shared]}
start beside "$scratch/two"
wait_for "the notice that the show is open in another copy, on standard error" said beside "$other_copy_line" stderr
wait_for "the \"Show Open in Another Copy\" message" message_shown
close_message "$found"
kill -TERM "${pid[beside]}"
expect_closed beside
use first
edit_count row_repeat "Edit Repeat" repeat_ok
use shared
edit_count row_vamp "Edit Vamp" vamp_ok

logs_before=$(ls "$show"/*.logdata | wc -l)
# Ctrl+S in both, a moment apart: the first save's flush waits for the second's, so
# both change logs are written before either takes its number.
for name in first shared; do
  use "$name"
  keys "${window[$name]}" ctrl+s
done
flushing() { # NAME...
  local name
  for name in "$@"; do
    kill -0 "${pid[$name]}" 2>/dev/null || fail "$name ended while saving"
  done
  for name in "$@"; do
    [ -s "$meeting/${pid[$name]}.flush" ] || return 1
  done
}
watched_pid="" session_wait "the flush of each copy's save (first: $meeting/${pid[first]}.flush, shared: $meeting/${pid[shared]}.flush)" \
  flushing first shared || fail "the saves did not overlap: $session_problem; there: $(ls "$meeting")"
echo "both saves are flushing at once"
declare -A told=()
for name in first shared; do
  use "$name"
  wait_for "the message after saving" message_shown
  said "$name" "Save Failed" stderr && fail "$name: the save failed"
  told[$name]=$(message_height "$found")
  close_message "$found"
  # Both have saved: anything they had to say at their start is said by now.
  said "$name" "$other_copy_line" stderr && fail "$name said that the show is open in another copy"
done
# Each flush went on because it met the other's, not because it gave up waiting.
for name in first shared; do
  alone=$meeting/${pid[$name]}.alone
  [ ! -e "$alone" ] ||
    fail "the saves did not overlap: $name's flush waited $test_deadline s for the other save's and went on alone ($(cat "$alone"))"
  [ -e "$meeting/${pid[$name]}.met" ] || fail "$name's flush did not meet the other save's"
done
logs_now=$(ls "$show"/*.logdata | wc -l)
[ "$logs_now" = $((logs_before + 2)) ] ||
  fail "both copies said \"Save Complete\", but $((logs_now - logs_before)) change log(s) were added, not 2"
for version in 1.1 1.2; do
  file=$(ls "$show"/*-"$version".logdata) || fail "no change log of version $version"
  "$logprint" "$file" >"$scratch/log_$version.txt" || fail "the change log $version cannot be read"
  grep -q "^log .* $version\$" "$scratch/log_$version.txt" || fail "the file of version $version holds another version"
done
# One file holds the first copy's edit (the repeat's count 3), the other the shared copy's
# (the vamp's count 1), each without the other's.
repeat_edit="^song 1 A 7680-11520 count=3 "
vamp_edit="^song 1 @ 0-3840 count=1 "
holds() { grep -q "$2" "$scratch/log_$1.txt"; }
if holds 1.1 "$repeat_edit"; then mine=1.1 theirs=1.2 later=shared; else mine=1.2 theirs=1.1 later=first; fi
holds "$mine" "$repeat_edit" && ! holds "$mine" "$vamp_edit" || fail "no change log holds the first copy's edit alone"
holds "$theirs" "$vamp_edit" && ! holds "$theirs" "$repeat_edit" || fail "no change log holds the shared copy's edit alone"
echo "both saves kept: the first copy's edit in $mine, the shared copy's in $theirs"
# Both asked for 1.1; the copy that got 1.2 says so in a paragraph more ("Another save
# took version 1.1 in the same moment; ..."), so its message is the taller one.
[ "${told[first]}" != "${told[shared]}" ] ||
  fail "$later saved version 1.2 but was not told so: both messages are ${told[first]} pixels high"
earlier=first
[ "$later" = first ] && earlier=shared
[ "${told[$later]}" -gt "${told[$earlier]}" ] ||
  fail "$earlier saved version 1.1 but its message (${told[$earlier]} pixels high) is the longer one"
echo "$later was told that its edits were saved as version 1.2"

# --- The first copy dies: the second switches editing on; a new copy finds nothing in its way.
kill -KILL "${pid[first]}"
wait "${pid[first]}" 2>/dev/null || true
unset "pid[first]" "window[first]"
use second
wait_for "the notice that editing is switched on, on standard output" said second "$editing_on_line" stdout
# Editing goes on from the newest log, not from the 1.0 the second copy read at its start.
wait_for "the notice that the newest change log is loaded" said second \
  "The newest change log of the show folder, version 1.2, is loaded." stdout
wait_for "the edit bar to change from its look while editing was off" area_changed editing_off edit_bar
# A row's tool window opens again; closed unchanged.
open_row "${window[second]}" row_repeat "Edit Repeat"
tool=$found
wait_for "the \"Edit Repeat\" window to be drawn" drawn_at "$tool" tool_plus
keys "$tool" Escape
wait_for "the \"Edit Repeat\" window to close" tool_gone "$tool"
echo "second: editing is switched on"
# An edit of its own, saved: version 1.3 holds it on top of version 1.2's edit.
edit_count row_repeat "Edit Repeat" repeat_ok
keys "${window[second]}" ctrl+s
wait_for "the message after saving" message_shown
said second "Save Failed" stderr && fail "second: the save failed"
close_message "$found"
file=$(ls "$show"/*-1.3.logdata) || fail "the second copy's save made no version 1.3"
"$logprint" "$file" >"$scratch/log_1.3.txt" || fail "the change log 1.3 cannot be read"
if [ "$mine" = 1.2 ]; then
  # 1.2 holds the first copy's repeat count 3: the second's "+" makes it 4.
  holds 1.3 "^song 1 A 7680-11520 count=4 " || fail "version 1.3 is not made from 1.2: the first copy's edit is lost"
else
  holds 1.3 "$vamp_edit" && holds 1.3 "$repeat_edit" ||
    fail "version 1.3 is not made from 1.2: the shared copy's edit is lost"
fi
echo "second: its save holds the edits of the newest log"
for name in second shared; do
  kill -TERM "${pid[$name]}"
  expect_closed "$name"
done
for kind in "${!settings_file[@]}"; do
  cmp -s "${settings_file[$kind]}" "$scratch/saved_$kind" ||
    fail "the $kind settings another copy saved were written over by a copy that did not change them"
done
echo "the settings another copy saved are kept"
start third "$scratch/one"
said third "$other_copy_line" stderr && fail "a copy started after the other died said that the show is open in another copy"
echo "a copy that died blocks nothing"

# --- Editing handed over with the mix: a fourth copy starts beside the third (editing
# off); the third mutes the Bass and ends in order; the fourth, editing again, shows
# the Bass muted, mutes the Piano and ends: the settings file holds both mutes.
# The third also leaves an edit unsaved, kept in a recovery copy by the two signals that
# end it, and finds the mix file damaged as it saves its mix over it at its close: the
# fourth offers the copy as editing comes to it, and says what the third's close found.
display[fourth]=${display[second]}
start fourth "$scratch/one"
wait_for "the notice that the show is open in another copy, on standard error" said fourth "$other_copy_line" stderr
wait_for "the \"Show Open in Another Copy\" message" message_shown
close_message "$found"
# A pedal board chosen meanwhile, saved as a copy saves its MIDI commands: one not
# plugged in here, which the fourth says once editing comes back and it takes them.
printf '\x14MidiCommandsSettings\x01\x00\x00\x00\x00\x01\x00\x02\x90\x00\x3e\x0bPedal Board' \
  >"${settings_file[midi_commands]}"
cp "${settings_file[midi_commands]}" "$scratch/pedals_saved"
dump unmuted
use third
dump unmuted
click "${window[third]}" bass_mute
wait_for "the Bass shown muted" mute_changed unmuted bass_mute
edit_count row_repeat "Edit Repeat" repeat_ok
printf 'a mix damaged while the third copy ran' >"${settings_file[mixer]}"
cp "${settings_file[mixer]}" "$scratch/damaged_mix"
# Two signals: the first keeps the edit in a recovery copy and asks, the second, while
# no one answers, ends the copy.
recovery_kept() { ls "$scratch/one/velora/"*.recovery >/dev/null 2>&1; }
kill -TERM "${pid[third]}"
wait_for "the unsaved edit kept in a recovery copy" recovery_kept
kill -TERM "${pid[third]}"
expect_closed third
said third "Ended without saving: the unsaved edits are kept in" stderr ||
  fail "the third copy did not keep its unsaved edit in a recovery copy"
said third "$other_copy_line" stderr && fail "a copy started after the other died said that the show is open in another copy"
cmp -s "$scratch/damaged_mix" "${settings_file[mixer]}.unreadable" ||
  fail "the mix file the third copy found damaged was not kept as mixersettings.unreadable"
cp "${settings_file[mixer]}" "$scratch/mix_of_third"
use fourth
wait_for "the notice that editing is switched on, on standard output" said fourth "$editing_on_line" stdout
wait_for "the Bass shown muted, as the third copy left it" mute_changed unmuted bass_mute
echo "fourth: shows the mix the third copy saved"
# What the third copy's close found, when no window of its own could show it any more.
wait_for "the damaged mix the third copy's close found, told" said fourth \
  "When the program last closed, the mixer settings file $show/mixersettings could not be read" stdout
said fourth "it is kept as mixersettings.unreadable, and that run's mix was saved in its place." stdout ||
  fail "fourth: the notice of the damaged mix does not say where it is kept"
echo "fourth: says that the mix file was damaged when the third copy closed, and where it is kept"
# The recovery copy is offered now, not at the fourth's next start; Escape is Not Now.
wait_for "the offer of the third copy's unsaved edit, on standard output" said fourth \
  "The edits left unsaved when the program ended on" stdout
wait_for "the \"Unsaved Edits Kept\" message" message_shown
on_screen "$found" "the message"
keys "$found" Escape
wait_for "the message to close" message_gone
recovery_kept || fail "Not Now did not keep the recovery copy"
echo "fourth: offers the unsaved edit the third copy kept as editing comes to it"
wait_for "the pedal board saved meanwhile taken, on standard output" \
  said fourth "the chosen MIDI source Pedal Board cannot be connected" stdout
echo "fourth: takes the MIDI commands saved meanwhile"
click "${window[fourth]}" piano_mute
wait_for "the Piano shown muted" mute_changed unmuted piano_mute
kill -TERM "${pid[fourth]}"
expect_closed fourth
changed=$(cmp -l "$scratch/mix_of_third" "${settings_file[mixer]}" | wc -l || true)
[ "$changed" = 1 ] ||
  fail "the fourth copy muted one track over the third's mix, but its settings file differs from the third's in $changed bytes, not 1"
echo "fourth: wrote its own change over the third copy's mix"
cmp -s "$scratch/pedals_saved" "${settings_file[midi_commands]}" ||
  fail "the fourth copy changed no MIDI command, but wrote over the ones saved meanwhile"

# The general settings' store works on private copies beside the file, each removed when
# done, or by the next start once its writer was killed: none is left once every copy ended.
left=$(find "$(dirname "${settings_file[general]}")" -maxdepth 1 -name '.general_settings.qarn.store.*' | wc -l)
[ "$left" = 0 ] || fail "$left private copies of the general settings' store were left beside the file"
echo "no private copy of the settings store is left beside the general settings"
