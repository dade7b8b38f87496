#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the test suite, with the
# end-to-end tests of the real window under Xvfb (CTest label e2e), in a normal build and
# again under AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz targets for a
# bounded time, and the threaded tests once more under ThreadSanitizer. The last line counts
# the tests that passed and failed.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh test
jobs="$(nproc)"
passed=0
failed=0

# Runs ctest in a build folder and adds its counts, taken from CTest's JUnit report, to
# the totals. Skipped tests count as neither.
run_ctest() {
  local report="$1/ctest-report.xml"
  rm -f "$report"
  local status=0
  ctest --test-dir "$1" --output-on-failure -j"$jobs" --output-junit ctest-report.xml "${@:2}" \
    </dev/null || status=1
  if [ ! -s "$report" ]; then
    echo "ctest in $1 wrote no report" >&2
    failed=$((failed + 1))
    return
  fi
  local counts total failures skipped
  # The testsuite element's attributes, which CTest writes one a line.
  counts="$(tr '\n\t' '  ' <"$report" | grep -o -m 1 '<testsuite [^>]*>')"
  total="$(echo "$counts" | sed -E 's/.* tests="([0-9]+)".*/\1/')"
  failures="$(echo "$counts" | sed -E 's/.* failures="([0-9]+)".*/\1/')"
  skipped="$(echo "$counts" | sed -E 's/.* skipped="([0-9]+)".*/\1/')"
  if [ "$total" -eq 0 ]; then
    echo "ctest in $1 ran no test" >&2
    failed=$((failed + 1))
    return
  fi
  passed=$((passed + total - failures - skipped))
  failed=$((failed + failures))
  [ "$status" -eq 0 ] || [ "$failures" -gt 0 ] || failed=$((failed + 1))
}

echo "== the style of every C++ file"
if scripts/check-format.sh; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
fi

echo "== build and test"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVEXAPLOT_WINDOW=ON -DVEXAPLOT_TESTS=ON \
  -DVEXAPLOT_BENCHMARKS=ON -DVEXAPLOT_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
run_ctest build

echo "== build and test under ASan and UBSan"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DVEXAPLOT_SANITIZE=ON \
  -DVEXAPLOT_TESTS=ON -DVEXAPLOT_BENCHMARKS=OFF -DVEXAPLOT_WINDOW=ON -DVEXAPLOT_WERROR=ON >/dev/null
cmake --build build-sanitize -j"$jobs"
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
run_ctest build-sanitize
unset ASAN_OPTIONS UBSAN_OPTIONS

echo "== the threaded rooms under ThreadSanitizer"
# The engine, the export, the hosts and the commands start threads; their tests run
# once more with every access between threads checked.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXAPLOT_TSAN=ON \
  -DVEXAPLOT_TESTS=ON -DVEXAPLOT_BENCHMARKS=OFF -DVEXAPLOT_WINDOW=OFF -DVEXAPLOT_WERROR=ON >/dev/null
cmake --build build-tsan -j"$jobs" --target vexaplot test_render test_export test_host test_cli
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
run_ctest build-tsan -L threaded
unset TSAN_OPTIONS

echo "== attacks on the save: kills, planted links, two savers at once"
if sh scripts/attack-save.sh build/vexaplot 20; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
fi

echo "== the mutexes' members under clang's thread-safety analysis"
if scripts/check-thread-safety.sh; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
fi

echo "== fuzz"
if scripts/fuzz.sh; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
fi

echo "tests: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
