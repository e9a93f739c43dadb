# shellcheck shell=bash
# Busy loops for a load run (scripts/test --busy): processes that only spin, several per core the
# run may use (`nproc`, which follows the CPU affinity of `taskset`), so every core is kept busy
# and oversubscribed the way a shared CI machine is. They are this shell's own children: started
# by busy_start, held still by busy_pause while something is built (a cold build would otherwise
# take several times as long), and ended by busy_stop, which an EXIT trap must call.
# Sourced, never run. Expects `set -euo pipefail`.

BUSY_PIDS=()

# busy_start <loops per core>: starts that many loops for each core this process may run on.
busy_start() {
  local per_core="$1" cores n i
  cores="$(nproc)"
  n=$((per_core * cores))
  for ((i = 0; i < n; i++)); do
    sh -c 'while :; do :; done' &
    BUSY_PIDS+=("$!")
  done
}

# busy_count: how many loops run (paused ones included).
busy_count() { echo "${#BUSY_PIDS[@]}"; }

busy_signal() {
  [ "${#BUSY_PIDS[@]}" -gt 0 ] || return 0
  kill "$1" "${BUSY_PIDS[@]}" 2>/dev/null || true
}
busy_pause() { busy_signal -STOP; }
busy_resume() { busy_signal -CONT; }

# busy_stop: ends every loop and reaps it. A stopped process takes SIGTERM only once continued.
busy_stop() {
  [ "${#BUSY_PIDS[@]}" -gt 0 ] || return 0
  busy_signal -TERM
  busy_signal -CONT
  local pid
  for pid in "${BUSY_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  BUSY_PIDS=()
}
