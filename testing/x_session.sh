#!/usr/bin/env bash
# An X server of a test's own with a window manager on it, as a user's desktop has:
# windows get frames and are placed by the manager, so a window too small for its
# content or a size asked for after it was mapped shows as the user would see it.
#
# Sourced: x_session_start SCRATCH [SCREEN] sets DISPLAY and x_session_pids;
# x_session_stop ends what it started. Run: x_session.sh SCRATCH COMMAND... runs the
# command in such a session and exits with its code.
#
# Every wait has a deadline (X_SESSION_DEADLINE seconds, default 30).

x_session_pids=()

x_session_start() { # SCRATCH [SCREEN]
  local scratch=$1 screen=${2:-1600x1000x24}
  local deadline=$((SECONDS + ${X_SESSION_DEADLINE:-30}))
  mkdir -p "$scratch/xconfig"
  rm -f "$scratch/display"
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
  x_session_pids+=($!)
  until [ -s "$scratch/display" ]; do
    if [ "$SECONDS" -ge "$deadline" ] || ! kill -0 "${x_session_pids[0]}" 2>/dev/null; then
      echo "Xvfb did not start" >&2
      cat "$scratch/xvfb.log" >&2
      return 1
    fi
    sleep 0.05
  done
  DISPLAY=":$(tr -d '\n' <"$scratch/display")"
  export DISPLAY
  # The manager's own settings and cache folders, so no user's configuration leaks in
  # and nothing is written outside the scratch folder.
  XDG_CONFIG_HOME="$scratch/xconfig" XDG_CACHE_HOME="$scratch/xconfig" openbox --sm-disable \
    >"$scratch/openbox.log" 2>&1 &
  x_session_pids+=($!)
  # The manager owns the display once it names its check window on the root window.
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    if [ "$SECONDS" -ge "$deadline" ] || ! kill -0 "${x_session_pids[1]}" 2>/dev/null; then
      echo "the window manager did not take the display" >&2
      cat "$scratch/openbox.log" >&2
      return 1
    fi
    sleep 0.05
  done
}

x_session_stop() {
  local i
  for ((i = ${#x_session_pids[@]} - 1; i >= 0; i--)); do
    kill "${x_session_pids[$i]}" 2>/dev/null || true
    wait "${x_session_pids[$i]}" 2>/dev/null || true
  done
  x_session_pids=()
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  [ $# -ge 2 ] || { echo "usage: x_session.sh SCRATCH COMMAND..." >&2; exit 2; }
  scratch=$1
  shift
  mkdir -p "$scratch"
  trap x_session_stop EXIT
  x_session_start "$scratch"
  set +e
  "$@"
  code=$?
  set -e
  exit "$code"
fi
