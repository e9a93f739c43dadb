#!/usr/bin/env bash
# scripts/bench's command line: benchmark names first, then the arguments each of them runs with
# (`scripts/bench engine_guests_scale_bench --vanish` runs that benchmark with --vanish; the
# argument is no build target).
#
#   bench_args_test.sh
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=scripts/lib/common.sh
source "$here/../../scripts/lib/common.sh"

failures=0
# expect "<names>" "<args>" WORD...: the split of WORD..., each side joined with '|'.
expect() {
  local names="$1" args="$2"
  shift 2
  bench_split_args "$@"
  local got_names got_args
  got_names="$(IFS='|'; echo "${BENCH_NAMES[*]}")"
  got_args="$(IFS='|'; echo "${BENCH_ARGS[*]}")"
  if [ "$got_names" != "$names" ] || [ "$got_args" != "$args" ]; then
    printf 'FAIL: %s: names "%s" (want "%s"), arguments "%s" (want "%s")\n' "$*" "$got_names" "$names" \
      "$got_args" "$args" >&2
    failures=$((failures + 1))
  fi
}

expect "" ""
expect "engine_guests_scale_bench" "" engine_guests_scale_bench
expect "engine_guests_scale_bench" "--vanish" engine_guests_scale_bench --vanish
expect "a|b" "-x|plain|-y" a b -x plain -y
expect "a" "plain|-y" a -- plain -y
expect "" "--vanish" --vanish

[ "$failures" -eq 0 ] || exit 1
echo "bench arguments: ok"
