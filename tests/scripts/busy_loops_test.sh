#!/usr/bin/env bash
# scripts/test's load run (scripts/lib/busy.sh): the loops it starts are counted on the cores the
# process may use, are held still and let go again, and none outlives busy_stop.
#
#   busy_loops_test.sh
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
busy="$here/../../scripts/lib/busy.sh"

fail() {
  printf 'FAIL: %s\n' "$*" >&2
  exit 1
}

# Run on one core, so the count does not depend on the machine.
taskset -c 0 bash -c '
  set -euo pipefail
  source "$1"
  trap busy_stop EXIT
  # Each loop reaches the state (R running, T stopped) within 30 s: signals land when the loop
  # is next scheduled, which on a loaded machine takes a while.
  reach() {
    local want="$1" pid tries
    for pid in "${pids[@]}"; do
      for ((tries = 0; tries < 300; tries++)); do
        [ "$(ps -o stat= -p "$pid" | cut -c1)" = "$want" ] && continue 2
        sleep 0.1
      done
      echo "loop $pid never reached state $want"
      exit 1
    done
  }
  busy_start 3
  [ "$(busy_count)" -eq 3 ] || { echo "want 3 loops on one core, got $(busy_count)"; exit 1; }
  pids=("${BUSY_PIDS[@]}")
  reach R
  busy_pause
  reach T
  busy_resume
  reach R
  busy_pause
  busy_stop
  for pid in "${pids[@]}"; do ! kill -0 "$pid" 2>/dev/null || { echo "loop $pid outlived busy_stop"; exit 1; }; done
  [ "$(busy_count)" -eq 0 ] || { echo "loops still listed after busy_stop"; exit 1; }
' busy "$busy" || fail "busy loops"
echo "busy loops: ok"
