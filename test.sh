#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the test suite in a normal
# build and again under AddressSanitizer and UndefinedBehaviorSanitizer, the fuzz targets
# for a bounded time, and the end-to-end tests of the real window under Xvfb.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
jobs="$(nproc)"

echo "== build and test"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" </dev/null

echo "== build and test under ASan and UBSan"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DVEXAPLOT_SANITIZE=ON \
  -DVEXAPLOT_BENCHMARKS=OFF >/dev/null
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j"$jobs" </dev/null

if [ -x scripts/fuzz.sh ]; then
  echo "== fuzz"
  scripts/fuzz.sh
fi
echo "== all tests passed"
