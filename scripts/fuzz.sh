#!/usr/bin/env bash
# Builds the fuzz targets of the picture file readers with clang in build-fuzz and runs
# each for a bounded time, starting from the corpus in tests/data/picture. Exits
# non-zero when a target finds a crash, a leak, undefined behaviour or a hang; the
# input that caused it is left in build-fuzz/artifacts.
#
# Usage: scripts/fuzz.sh [SECONDS]   (each target runs SECONDS, 30 by default, or
# FUZZ_SECONDS from the environment)
set -euo pipefail
shopt -s nullglob
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-${FUZZ_SECONDS:-30}}"
build="$root/build-fuzz"
data="$root/tests/data/picture"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVEXAPLOT_FUZZ=ON -DVEXAPLOT_TESTS=OFF -DVEXAPLOT_BENCHMARKS=OFF -DVEXAPLOT_WINDOW=OFF \
  >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_parameter_file fuzz_plane_file

# libFuzzer adds the inputs it finds to its first corpus folder, so each target works
# in a copy of the seeds under the build folder and the committed corpus stays as it is.
run_target() {
  local name="$1"
  shift
  local corpus="$build/corpus/$name"
  mkdir -p "$corpus" "$build/artifacts"
  for seed in "$@"; do cp -f "$seed" "$corpus/"; done
  echo "== fuzz_$name for ${seconds}s"
  "$build/fuzz/fuzz_$name" "$corpus" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/artifacts/$name-"
}

status=0
run_target parameter_file "$data"/parameter/* "$data"/sets/*/*.prm || status=1
run_target plane_file "$data"/plane/* "$data"/sets/*/*.00[0-3] || status=1
if [ "$status" -ne 0 ]; then
  echo "fuzzing found a fault; see $build/artifacts" >&2
fi
exit "$status"
