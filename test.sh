#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the test suite, with the
# end-to-end tests of the real window under Xvfb (CTest label e2e), in a normal build and
# again under AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz targets for a
# bounded time. The last line counts the tests that passed and failed.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
jobs="$(nproc)"
passed=0
failed=0

# Runs ctest in a build folder and adds its counts to the totals.
run_ctest() {
  local log
  log="$(mktemp)"
  local status=0
  ctest --test-dir "$1" --output-on-failure -j"$jobs" </dev/null 2>&1 | tee "$log" || status=1
  local summary
  summary="$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)"
  rm -f "$log"
  if [ -z "$summary" ]; then
    echo "ctest in $1 gave no summary" >&2
    failed=$((failed + 1))
    return
  fi
  local failures total
  failures="$(echo "$summary" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/')"
  total="$(echo "$summary" | sed -E 's/.* tests failed out of ([0-9]+).*/\1/')"
  passed=$((passed + total - failures))
  failed=$((failed + failures))
  [ "$status" -eq 0 ] || [ "$failures" -gt 0 ] || failed=$((failed + 1))
}

echo "== build and test"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVEXAPLOT_WINDOW=ON >/dev/null
cmake --build build -j"$jobs"
run_ctest build

echo "== build and test under ASan and UBSan"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DVEXAPLOT_SANITIZE=ON \
  -DVEXAPLOT_BENCHMARKS=OFF -DVEXAPLOT_WINDOW=ON >/dev/null
cmake --build build-sanitize -j"$jobs"
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
run_ctest build-sanitize
unset ASAN_OPTIONS UBSAN_OPTIONS

echo "== fuzz"
if scripts/fuzz.sh; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
fi

echo "tests: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
