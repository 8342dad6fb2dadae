#!/usr/bin/env bash
# Starts or stops the private PulseAudio daemon the playback tests play into.
#   pulse_daemon.sh start DIR   a daemon whose runtime folder is DIR (mode 0700),
#                               with two null sinks, "nullsink" and "nullsink2"
#   pulse_daemon.sh stop DIR    stops that daemon by its pid
#   pulse_daemon.sh foreground DIR  runs such a daemon in this process (it ends with
#                               it): for a test that starts it as its own child
# Starting again while that daemon runs keeps it: `ctest --repeat` repeats the fixture,
# and a restart would cut off the tests playing into it.
set -euo pipefail
action="$1"
dir="$2"
export XDG_RUNTIME_DIR="$dir"
pidfile="$dir/pulse/pid"

# The daemon this folder's pid file names, if it still runs (a pid may have been reused).
running_pid() {
  [ -f "$pidfile" ] || return 1
  local pid
  pid=$(cat "$pidfile" 2>/dev/null) || return 1
  [ -n "$pid" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = pulseaudio ] || return 1
  echo "$pid"
}

stop() {
  if [ -f "$pidfile" ]; then
    if pid=$(running_pid); then
      kill "$pid"
      for _ in $(seq 1 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
      done
    fi
    rm -f "$pidfile"
  fi
}

# The daemon's own sinks and the protocol its clients speak.
daemon_args=(--exit-idle-time=-1 -n
  --load="module-null-sink sink_name=nullsink"
  --load="module-null-sink sink_name=nullsink2"
  --load=module-native-protocol-unix)

case "$action" in
  foreground)
    mkdir -p "$dir"
    chmod 700 "$dir"
    exec pulseaudio --daemonize=no "${daemon_args[@]}"
    ;;
  start)
    if running_pid >/dev/null && pactl info >/dev/null 2>&1; then
      exit 0
    fi
    stop
    mkdir -p "$dir"
    chmod 700 "$dir"
    # The daemon warns when it runs as root and goes on.
    pulseaudio --daemonize=yes "${daemon_args[@]}" 2>/dev/null || true
    for _ in $(seq 1 50); do
      if pactl info >/dev/null 2>&1; then
        pactl set-default-sink nullsink
        exit 0
      fi
      sleep 0.1
    done
    echo "pulse_daemon.sh: the PulseAudio daemon did not start" >&2
    exit 1
    ;;
  stop)
    stop
    ;;
  *)
    echo "pulse_daemon.sh: start, stop or foreground" >&2
    exit 2
    ;;
esac
