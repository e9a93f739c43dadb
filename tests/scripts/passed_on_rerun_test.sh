#!/usr/bin/env bash
# scripts/test's count of the cases that passed only on their rerun, over the output of a real
# `ctest --repeat until-pass:2` run: a small project whose cases fail in each way ctest reports
# (exit status, crash, timeout, missing output) once and then pass, beside cases that always
# pass, always fail or skip.
#
#   passed_on_rerun_test.sh <cmake> <ctest> <generator>
set -euo pipefail

cmake_command="$1" ctest_command="$2" generator="$3"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=scripts/lib/common.sh
source "$here/../../scripts/lib/common.sh"

work="$(mktemp -d "${TMPDIR:-/tmp}/velvane-rerun-test.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# Each "once" case fails while its mark file is missing and makes it: its rerun passes.
cat >"$work/CMakeLists.txt" <<'LIST'
cmake_minimum_required(VERSION 3.20)
project(reruns NONE)
enable_testing()
function(once name)
  string(MAKE_C_IDENTIFIER ${name} mark)
  set(mark ${CMAKE_BINARY_DIR}/${mark}.mark)
  add_test(NAME ${name} COMMAND sh -c "if [ -f '${mark}' ]; then echo fine; exit 0; fi; touch '${mark}'; ${ARGN}")
endfunction()
add_test(NAME Stable.Passes COMMAND true)
add_test(NAME Broken.FailsBothTimes COMMAND false)
add_test(NAME Skipping.Skips COMMAND sh -c "exit 77")
set_tests_properties(Skipping.Skips PROPERTIES SKIP_RETURN_CODE 77)
once(Flaky.ExitStatus "exit 1")
once(Flaky.Crash "kill -SEGV $$")
once(Flaky.Timeout "exec sleep 30")
set_tests_properties(Flaky.Timeout PROPERTIES TIMEOUT 1)
once(Flaky.MissingOutput "echo wrong")
set_tests_properties(Flaky.MissingOutput PROPERTIES PASS_REGULAR_EXPRESSION fine)
# Longer than every other name: ctest's dots shrink to three after it.
once(Rows/FlakyParameterizedSuiteWithALongName.CaseWithALongNameToo/Gap30msBurst3KeepsGrid "exit 1")
LIST

"$cmake_command" -S "$work" -B "$work/build" -G "$generator" >/dev/null
rc=0
"$ctest_command" --test-dir "$work/build" --output-on-failure --parallel 3 --repeat until-pass:2 \
  >"$work/ctest.log" 2>&1 || rc=$?
if [ "$rc" -eq 0 ]; then
  cat "$work/ctest.log"
  echo "FAIL: ctest passed although Broken.FailsBothTimes fails both times"
  exit 1
fi

expected="Flaky.Crash
Flaky.ExitStatus
Flaky.MissingOutput
Flaky.Timeout
Rows/FlakyParameterizedSuiteWithALongName.CaseWithALongNameToo/Gap30msBurst3KeepsGrid"
got="$(passed_on_rerun "$work/ctest.log" | sort)"
if [ "$got" != "$expected" ]; then
  cat "$work/ctest.log"
  printf 'FAIL: passed only on rerun\n--- expected\n%s\n--- got\n%s\n' "$expected" "$got"
  exit 1
fi
echo "passed only on rerun: $(passed_on_rerun "$work/ctest.log" | wc -l) cases, as expected"
