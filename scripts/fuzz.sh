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
# Arguments: the target's name, its largest input, then its seed files.
run_target() {
  local name="$1"
  local max_len="$2"
  shift 2
  local corpus="$build/corpus/$name"
  mkdir -p "$corpus" "$build/artifacts"
  # Seeds of different sets share file names, so each copy is named after its folder too.
  for seed in "$@"; do
    cp -f "$seed" "$corpus/$(basename "$(dirname "$seed")")-$(basename "$seed")"
  done
  echo "== fuzz_$name for ${seconds}s"
  # The fuzzer's progress goes to a log; the final figures, or the report of a fault,
  # are shown.
  local log="$build/fuzz_$name.log"
  if "$build/fuzz/fuzz_$name" "$corpus" -max_total_time="$seconds" -timeout=10 \
    -max_len="$max_len" -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$name-" >"$log" 2>&1 </dev/null; then
    grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$log" || true
  else
    tail -n 60 "$log"
    return 1
  fi
}

status=0
run_target parameter_file 4096 "$data"/parameter/* "$data"/sets/*/*.prm || status=1
# A plane file is 28008 bytes; a little more lets the fuzzer try longer ones too.
run_target plane_file 28100 "$data"/plane/* "$data"/sets/*/*.00[0-3] || status=1
if [ "$status" -ne 0 ]; then
  echo "fuzzing found a fault; see $build/artifacts" >&2
fi
exit "$status"
