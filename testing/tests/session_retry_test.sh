#!/usr/bin/env bash
# session_retry tells every retry as it happens and sums them up when the session stops,
# so a walk whose double-click opened its window only on a second try says so; a run
# without retried actions says nothing of them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
expect() { # WHAT OUTPUT PATTERN (a grep -E pattern that must match a whole line)
  if ! grep -qxE "$3" <<<"$2"; then
    echo "FAILED: $1: no line matches '$3' in:"
    printf '%s\n' "$2" | sed 's/^/  | /'
    failed=1
  fi
}
expect_none() { # WHAT OUTPUT PATTERN
  if grep -qE "$3" <<<"$2"; then
    echo "FAILED: $1: a line matches '$3' in:"
    printf '%s\n' "$2" | sed 's/^/  | /'
    failed=1
  fi
}

# Each run is a shell of its own, as a walk is: the summary comes from session_stop.
# The action counts in a file; the check holds once the action was taken NEEDED times.
run() { # NEEDED...: one retried action per argument
  bash -c '
    . "$1/../x_session.sh"
    shift
    counter=$0
    act() { echo $(($(cat "$counter") + 1)) >"$counter"; }
    done_after() { [ "$(cat "$counter")" -ge "$1" ]; }
    trap session_stop EXIT
    for needed in "$@"; do
      echo 0 >"$counter"
      session_retry "the window $needed" 1 act -- done_after "$needed" || echo "gave up: $session_problem"
    done
    echo "walk over"' "$scratch/count" "$here" "$@"
}

out=$(run 1 1)
expect_none "two actions that worked at once" "$out" '^RETRY: '
expect "two actions that worked at once" "$out" \
  'RETRIES: none; each of the 2 actions taken with retries worked on its first try'

out=$(run 1 2 3)
expect "an action that needed two" "$out" 'RETRY: no sign of the window 2 1 s after the action; taking it again \(try 2\)'
expect "an action that needed two" "$out" 'RETRY: the window 2 came on try 2'
expect "an action that needed three" "$out" 'RETRY: the window 3 came on try 3'
expect_none "an action that worked at once" "$out" 'RETRY: .*window 1'
expect "the summary at the end" "$(tail -n 1 <<<"$out")" \
  'RETRIES: 2 of the 3 actions taken with retries needed more than one try: the window 2 on try 2; the window 3 on try 3'

# An action that never works within the deadline: told as failed, and counted.
out=$(QARN_TEST_DEADLINE=3 run 1000)
expect "an action that never worked" "$out" 'gave up: waited 3 s for the window 1000 \(the action taken [0-9]+ times\)'
expect "an action that never worked" "$out" 'RETRIES: 1 of the 1 actions taken with retries needed more than one try: the window 1000 not in [0-9]+ tries'

out=$(bash -c '. "$0/../x_session.sh"; trap session_stop EXIT; echo "no retries"' "$here")
expect_none "a run with no retried action" "$out" '^RETRIES'

[ "$failed" = 0 ] && echo "session_retry tells its retries"
exit "$failed"
