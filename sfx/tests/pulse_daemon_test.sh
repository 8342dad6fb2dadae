#!/usr/bin/env bash
# The effect tests' daemon fixture, started twice as `ctest --repeat` does: the second
# start keeps the running daemon (the tests playing into it are not cut off), and stop
# ends it. Skipped (exit 0) where no PulseAudio daemon can be started.
#
#   pulse_daemon_test.sh SCRATCH_FOLDER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=$1
rm -rf "$dir"
trap '"$here/pulse_daemon.sh" stop "$dir" || true' EXIT

fail() { echo "FAILED: $*"; exit 1; }
if ! "$here/pulse_daemon.sh" start "$dir"; then
  echo "no PulseAudio daemon here; skipped"
  exit 0
fi
first=$(cat "$dir/pulse/pid")
"$here/pulse_daemon.sh" start "$dir" || fail "the second start failed"
second=$(cat "$dir/pulse/pid")
[ "$first" = "$second" ] || fail "the second start replaced daemon $first with $second"
kill -0 "$first" 2>/dev/null || fail "daemon $first is gone"
"$here/pulse_daemon.sh" stop "$dir"
! kill -0 "$first" 2>/dev/null || fail "stop left daemon $first running"
# A stale pid file whose pid now names another process: stop must not touch it.
mkdir -p "$dir/pulse"
sleep 30 &
bystander=$!
echo "$bystander" >"$dir/pulse/pid"
"$here/pulse_daemon.sh" stop "$dir"
kill -0 "$bystander" 2>/dev/null || fail "stop killed process $bystander, which is not the daemon"
kill "$bystander"
echo "the daemon survives a repeated start and stop ends only it"
