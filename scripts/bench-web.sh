#!/usr/bin/env bash
# The exact kernels side by side on one thread: the native build's best (the certified
# kernel, AVX-512VL or AVX2) and its scalar x87 loop against the WebAssembly build's
# best (the portable certified kernel in SIMD128 vectors, with the portable exact kernel
# behind it) under node, on the same views, as points per second and the factors
# between them. The builds must give the same counts.
# Needs build/bench/vexaplot_kernel_bench (a native Release build) and
# build-web/vexaplot_kernel_bench.js (scripts/build-web.sh).
# Usage: scripts/bench-web.sh [SECONDS_PER_MEASUREMENT]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-1}"
native="$("$here/build/bench/vexaplot_kernel_bench" "$seconds")"
wasm="$(node "$here/build-web/vexaplot_kernel_bench.js" "$seconds")"
printf '%-10s %16s %16s %16s %12s %12s\n' view native-best native-scalar wasm-portable \
  best/wasm scalar/wasm
for view in $(echo "$native" | awk '{print $2}' | uniq); do
  best="$(echo "$native" | awk -v v="$view" '$2 == v && $3 != "scalar" {print $4}')"
  scalar="$(echo "$native" | awk -v v="$view" '$2 == v && $3 == "scalar" {print $4}')"
  portable="$(echo "$wasm" | awk -v v="$view" '$2 == v && $3 == "portable" {print $4}')"
  native_sum="$(echo "$native" | awk -v v="$view" '$2 == v {print $NF}' | head -1)"
  wasm_sum="$(echo "$wasm" | awk -v v="$view" '$2 == v {print $NF}' | head -1)"
  if [ "$native_sum" != "$wasm_sum" ]; then
    echo "the builds count the view $view differently" >&2
    exit 1
  fi
  printf '%-10s %16s %16s %16s %12s %12s\n' "$view" "$best" "$scalar" "$portable" \
    "$(awk -v a="$best" -v b="$portable" 'BEGIN {printf "%.1f", a / b}')" \
    "$(awk -v a="$scalar" -v b="$portable" 'BEGIN {printf "%.1f", a / b}')"
done
