#!/usr/bin/env bash
# Starts or stops the private PulseAudio daemon the playback tests play into.
#   pulse_daemon.sh start DIR   a daemon whose runtime folder is DIR (mode 0700),
#                               with two null sinks, "nullsink" and "nullsink2"
#   pulse_daemon.sh stop DIR    stops that daemon by its pid
set -euo pipefail
action="$1"
dir="$2"
export XDG_RUNTIME_DIR="$dir"
pidfile="$dir/pulse/pid"

stop() {
  if [ -f "$pidfile" ]; then
    pid=$(cat "$pidfile")
    if kill -0 "$pid" 2>/dev/null; then
      kill "$pid"
      for _ in $(seq 1 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
      done
    fi
    rm -f "$pidfile"
  fi
}

case "$action" in
  start)
    stop
    mkdir -p "$dir"
    chmod 700 "$dir"
    # The daemon warns when it runs as root and goes on.
    pulseaudio --daemonize=yes --exit-idle-time=-1 -n \
      --load="module-null-sink sink_name=nullsink" \
      --load="module-null-sink sink_name=nullsink2" \
      --load=module-native-protocol-unix 2>/dev/null || true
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
    echo "pulse_daemon.sh: start or stop" >&2
    exit 2
    ;;
esac
