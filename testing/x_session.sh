#!/usr/bin/env bash
# What a whole-program test owns for its whole run: an X server of its own with a window
# manager on it, as a user's desktop has (windows get frames and are placed by the
# manager, so a window too small for its content or a size asked for after it was mapped
# shows as the user would see it), an audio daemon of its own, and the one deadline
# every wait of such a test has. What it starts dies with the test however the test ends,
# a time-out's SIGKILL included.
#
# Sourced:
#   test_deadline                   seconds a wait may take: generous enough for a
#                                   sanitizer build on a loaded machine (QARN_TEST_DEADLINE)
#   "${owned[@]}" COMMAND... &      starts COMMAND so that it dies with the shell that
#                                   started it ($! is the command's own pid)
#   session_wait WHAT COMMAND...    runs COMMAND every 0.1 s until it succeeds; 1 with
#                                   $session_problem saying what it waited for when the
#                                   deadline passed, the X server or the audio daemon
#                                   ended, or the process $watched_pid (if set) ended.
#                                   $session_check, if set, names a command run each round
#                                   (a memory limit, say) that may end the test. The
#                                   rounds start no process: a COMMAND that can be a shell
#                                   builtin should be (session_said, [ -s FILE ], kill -0)
#   session_retry WHAT PERIOD ACTION... -- CHECK...
#                                   takes ACTION and waits for CHECK as session_wait
#                                   does, taking ACTION again every PERIOD seconds; each
#                                   retry is told ("RETRY: ...") and session_stop ends
#                                   with one "RETRIES: ..." line on them all
#   session_said FILE LINE          whether FILE holds the whole line LINE (grep -qxF
#                                   without a process)
#   x_session_search WHAT ARGS...   waits as session_wait does until `xdotool search ARGS`
#                                   finds a window, with one xdotool that looks twice a
#                                   second where a poll would start one every round; the
#                                   first window found in $x_session_found
#   x_session_start SCRATCH [SCREEN]  sets DISPLAY; called again with another SCRATCH, it
#                                     starts one more display (a program each, so that
#                                     none covers another's windows) and DISPLAY names
#                                     the newest; the waits watch every server started
#   x_session_dialog CLASS EXCLUDED...  prints a shown window of the X class CLASS but the
#                                   excluded ones (a program's main windows), wider than
#                                   the helper windows Qt keeps: its message or question
#                                   window; 1 when there is none
#   audio_session_start RUNTIME_DIR   a PulseAudio daemon with the null sinks "nullsink"
#                                     (the default) and "nullsink2", for programs run with
#                                     XDG_RUNTIME_DIR=RUNTIME_DIR
#   program_pid                     the program under test, if set: session_stop kills
#                                   it first when it still runs
#   shot_count DUMP X Y W H COLOUR TOLERANCE, shot_differ DUMP_A DUMP_B X Y W H
#                                   what the picture helper $shot reads in screen dumps,
#                                   in $pixels; 1 (and $pixels empty) when it cannot read
#                                   them, so that no measure passes for want of one
#   x_session_frame WINDOW          "X Y WIDTH HEIGHT" of the window with the frame the
#                                   window manager drew around it
#   x_session_drawn WINDOW X Y      a window just shown is mapped before it is drawn and
#                                   takes no input until then: drawn when the place
#                                   X Y is no longer black (dumps to $scratch/shots)
#   session_stop                    ends what these started
# Run: x_session.sh SCRATCH COMMAND... runs the command in such an X session (no audio)
# and exits with its code; on a screen of QARN_TEST_SCREEN (WIDTHxHEIGHTxDEPTH) if set.

test_deadline=${QARN_TEST_DEADLINE:-240}

# PR_SET_PDEATHSIG through an exec: the command gets SIGKILL when the shell that started
# it ends, so neither a killed test nor a failed one leaves a server running.
if command -v setpriv >/dev/null; then
  owned=(setpriv --pdeathsig KILL --)
else
  owned=(env)
fi

# Every process started costs a loaded machine far more than the check it makes, and a
# wait that starts one each round gets slower the busier the machine, starting more. So
# a round pauses with a read that times out on a pipe nobody writes to, not a `sleep`.
exec {session_pause_fd}<> <(:)

session_pids=()
x_session_pids=()
audio_session_pid=""
session_problem=""

session_wait() { # WHAT COMMAND...
  local what=$1
  shift
  local end=$((SECONDS + test_deadline))
  until "$@"; do
    if [ -n "${watched_pid:-}" ] && ! kill -0 "$watched_pid" 2>/dev/null; then
      session_problem="the program ended while waiting for $what"
      return 1
    fi
    local server
    for server in "${x_session_pids[@]}"; do
      if ! kill -0 "$server" 2>/dev/null; then
        session_problem="the X server ended while waiting for $what (see xvfb.log)"
        return 1
      fi
    done
    if [ -n "$audio_session_pid" ] && ! kill -0 "$audio_session_pid" 2>/dev/null; then
      session_problem="the audio daemon ended while waiting for $what"
      return 1
    fi
    if [ -n "${session_check:-}" ]; then "$session_check"; fi
    if [ "$SECONDS" -ge "$end" ]; then
      session_problem="waited ${test_deadline} s for $what"
      return 1
    fi
    read -rt 0.1 -u "$session_pause_fd" || true
  done
}

# Takes ACTION, then waits for CHECK to hold, taking ACTION again each PERIOD seconds
# it does not, under the one deadline in all. For an X pointer's double-click: a loaded
# machine can deschedule xdotool between its two clicks, which then arrive as two single
# clicks and open nothing. Only for an action that a second time changes nothing once
# it has worked (a double-click that meets the modal window it opened). A retry can as
# well hide a program that needs the action twice, so every one is told on standard
# output as it happens, and session_stop sums them up (in-process tests, with events
# that cannot split, are where needing two fails).
session_retry_actions=0
session_retried=()
session_retry() { # WHAT PERIOD ACTION... -- CHECK...
  local what=$1 period=$2 action=() tries=1 code=0
  shift 2
  while [ "$1" != "--" ]; do
    action+=("$1")
    shift
  done
  shift
  local end=$((SECONDS + test_deadline))
  session_retry_actions=$((session_retry_actions + 1))
  "${action[@]}"
  until test_deadline=$period session_wait "$what" "$@"; do
    case $session_problem in
      "waited "*) ;;
      *)
        code=1
        break
        ;;
    esac
    if [ "$SECONDS" -ge "$end" ]; then
      session_problem="waited ${test_deadline} s for $what (the action taken $tries times)"
      code=1
      break
    fi
    tries=$((tries + 1))
    echo "RETRY: no sign of $what ${period} s after the action; taking it again (try $tries)"
    "${action[@]}"
  done
  if [ "$tries" -gt 1 ]; then
    if [ "$code" = 0 ]; then
      echo "RETRY: $what came on try $tries"
      session_retried+=("$what on try $tries")
    else
      session_retried+=("$what not in $tries tries")
    fi
  fi
  return "$code"
}
# The one line that says whether the actions taken with retries needed them.
session_retry_summary() {
  [ "$session_retry_actions" -gt 0 ] || return 0
  if [ "${#session_retried[@]}" = 0 ]; then
    echo "RETRIES: none; each of the $session_retry_actions actions taken with retries worked on its first try"
  else
    local list
    list=$(printf '%s; ' "${session_retried[@]}")
    echo "RETRIES: ${#session_retried[@]} of the $session_retry_actions actions taken with retries needed more than" \
      "one try: ${list%; }"
  fi
  session_retry_actions=0
  session_retried=()
}

session_said() { # FILE LINE
  local line
  while IFS= read -r line || [ -n "$line" ]; do
    [ "$line" != "$2" ] || return 0
  done <"$1"
  return 1
}

x_session_found=""
x_session_search() { # WHAT ARGS...
  local what=$1 found=$x_session_scratch/search.$BASHPID code=0 searcher
  shift
  local search=(xdotool search --sync "$@")
  x_session_found=""
  "${owned[@]}" "${search[@]}" >"$found" 2>/dev/null &
  searcher=$!
  session_wait "$what" x_session_search_done || code=1
  kill "$searcher" 2>/dev/null || true
  wait "$searcher" 2>/dev/null || true
  [ "$code" != 0 ] || read -r x_session_found <"$found" || true
  rm -f "$found"
  return "$code"
}
# x_session_search's locals are its own.
x_session_search_done() {
  ! kill -0 "$searcher" 2>/dev/null || return 1
  [ ! -s "$found" ] || return 0
  # It ended without a window: an X error (a window that went while it looked ends
  # xdotool) fails a search as it failed a poll's round. It looks again.
  wait "$searcher" 2>/dev/null || true
  "${owned[@]}" "${search[@]}" >"$found" 2>/dev/null &
  searcher=$!
  return 1
}

# A window is gone once it is unmapped or destroyed. A search by title finding nothing
# is no proof: a search that fails while windows come and go finds nothing either, and
# the closing window would then be taken for the next one of that title.
x_session_window_gone() { ! xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; } # WINDOW
x_session_display_written() { [ -s "$1/display" ]; }
x_session_managed() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

x_session_start() { # SCRATCH [SCREEN]
  local scratch=$1 screen=${2:-1600x1000x24}
  mkdir -p "$scratch/xconfig"
  rm -f "$scratch/display"
  x_session_scratch=$scratch
  # The server picks a display number no other server listens on and holds it while it
  # runs. It never resets (by default it does whenever its last client leaves, as when a
  # poll's client ends before the program connects), so the display stays as it was set
  # up for the whole run. Keys do not repeat: on a loaded machine the release of a key a
  # test typed can come after the repeat delay, and the key would count twice.
  "${owned[@]}" Xvfb -displayfd 3 -noreset -r -screen 0 "$screen" -nolisten tcp 3>"$scratch/display" \
    2>"$scratch/xvfb.log" &
  local server=$!
  x_session_pids+=("$server")
  session_pids+=("$server")
  if ! session_wait "Xvfb to name its display" x_session_display_written "$scratch"; then
    echo "Xvfb did not start: $session_problem" >&2
    cat "$scratch/xvfb.log" >&2
    return 1
  fi
  DISPLAY=":$(tr -d '\n' <"$scratch/display")"
  export DISPLAY
  # The manager's own settings and cache folders, so no user's configuration leaks in
  # and nothing is written outside the scratch folder.
  XDG_CONFIG_HOME="$scratch/xconfig" XDG_CACHE_HOME="$scratch/xconfig" "${owned[@]}" openbox --sm-disable \
    >"$scratch/openbox.log" 2>&1 &
  local manager=$!
  session_pids+=("$manager")
  # The manager owns the display once it names its check window on the root window.
  if ! watched_pid=$manager session_wait "the window manager to take the display $DISPLAY" x_session_managed; then
    echo "$session_problem" >&2
    cat "$scratch/openbox.log" >&2
    return 1
  fi
}

x_session_dialog() { # CLASS EXCLUDED...
  local class=$1 id width excluded
  shift
  # "|| true": a search that finds nothing fails, and a failing substitution in a word
  # list runs the caller's ERR trap even where the caller only asks (until, !).
  for id in $(xdotool search --onlyvisible --class "^$class\$" 2>/dev/null || true); do
    for excluded in "$@"; do
      [ "$id" != "$excluded" ] || continue 2
    done
    # A window may go between the search and the question.
    width=$(xdotool getwindowgeometry "$id" 2>/dev/null | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p' || true)
    if [ -n "$width" ] && [ "$width" -gt 100 ]; then
      echo "$id"
      return 0
    fi
  done
  return 1
}

audio_session_ready() { XDG_RUNTIME_DIR=$1 pactl info >/dev/null 2>&1; }

audio_session_start() { # RUNTIME_DIR
  local dir=$1 here
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  mkdir -p "$dir"
  chmod 0700 "$dir"
  XDG_RUNTIME_DIR=$dir "${owned[@]}" "$here/../sfx/tests/pulse_daemon.sh" foreground "$dir" \
    >"$dir/pulseaudio.log" 2>&1 &
  audio_session_pid=$!
  session_pids+=("$audio_session_pid")
  if ! session_wait "the audio daemon" audio_session_ready "$dir"; then
    echo "the audio daemon did not start: $session_problem" >&2
    cat "$dir/pulseaudio.log" >&2
    return 1
  fi
  XDG_RUNTIME_DIR=$dir pactl set-default-sink nullsink
}

pixels=""
# shellcheck disable=SC2154 # $shot: the sourcing test names its picture helper
shot_count() { # DUMP X Y W H COLOUR TOLERANCE
  pixels=$("$shot" count "$@" 2>/dev/null) || { pixels=""; return 1; }
}
# shellcheck disable=SC2154
shot_differ() { # DUMP_A DUMP_B X Y W H
  pixels=$("$shot" differ "$@" 2>/dev/null) || { pixels=""; return 1; }
}

# The window that holds WINDOW just under the root window. The window's own position as
# xdotool tells it is no measure: for a framed window it adds the window's place in its
# frame once more.
x_session_frame() { # WINDOW
  local id=$1 tree
  while tree=$(xwininfo -tree -id "$id") && [[ $tree != *"Parent window id: "*" (the root window)"* ]]; do
    id=$(sed -n 's/^ *Parent window id: \(0x[0-9a-fA-F]*\).*/\1/p' <<<"$tree")
  done
  xdotool getwindowgeometry --shell "$id" | sed -n 's/^\(X\|Y\|WIDTH\|HEIGHT\)=//p' | paste -sd ' '
}

# The window lies, frame and all, inside the screen's work area (what panels leave);
# otherwise $session_problem says where it lies, about WHAT.
x_session_on_screen() { # WINDOW WHAT
  local x y w h ax ay aw ah
  read -r x y w h <<<"$(x_session_frame "$1")"
  read -r ax ay aw ah _ <<<"$(xprop -root _NET_WORKAREA | sed 's/.*= //; s/,//g')"
  if [ -z "$h" ] || [ -z "$ah" ]; then
    session_problem="where $2 lies cannot be told"
    return 1
  fi
  if [ "$x" -lt "$ax" ] || [ "$y" -lt "$ay" ] || [ $((x + w)) -gt $((ax + aw)) ] || [ $((y + h)) -gt $((ay + ah)) ]; then
    session_problem="$2 lies at $x,$y, ${w}x$h with its frame, not inside the screen's work area, ${aw}x$ah at $ax,$ay"
    return 1
  fi
}

# What the programs a test started wrote, for the reader of a failure: the start of
# each SCRATCH/*.stdout and *.stderr.
session_print_outputs() { # SCRATCH
  local f
  for f in "$1"/*.stdout "$1"/*.stderr; do
    [ -e "$f" ] && { echo "--- $(basename "$f")"; head -c 3000 "$f"; }
  done
  return 0
}

# Kills every program named in the associative array NAME (name -> pid), then ends the
# session: the EXIT trap of a test that starts programs of its own.
session_stop_all() { # NAME
  local -n programs=$1
  local name
  for name in "${!programs[@]}"; do kill -KILL "${programs[$name]}" 2>/dev/null || true; done
  session_stop
}

x_session_drawn() { # WINDOW X Y
  xwd -id "$1" -silent >"$scratch/shots/window.xwd" 2>/dev/null &&
    shot_count "$scratch/shots/window.xwd" $(($2 - 15)) $(($3 - 8)) 30 16 000000 8 && [ "$pixels" -lt 100 ]
}

program_pid=""
session_stop() {
  local i
  session_retry_summary
  if [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; then kill -KILL "$program_pid" 2>/dev/null || true; fi
  x_session_pids=()
  audio_session_pid=""
  for ((i = ${#session_pids[@]} - 1; i >= 0; i--)); do
    kill "${session_pids[$i]}" 2>/dev/null || true
    wait "${session_pids[$i]}" 2>/dev/null || true
  done
  session_pids=()
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  [ $# -ge 2 ] || { echo "usage: x_session.sh SCRATCH COMMAND..." >&2; exit 2; }
  scratch=$1
  shift
  mkdir -p "$scratch"
  trap session_stop EXIT
  x_session_start "$scratch" "${QARN_TEST_SCREEN:-}"
  set +e
  "${owned[@]}" "$@"
  code=$?
  set -e
  exit "$code"
fi
