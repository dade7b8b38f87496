#!/usr/bin/env bash
# Builds tests/kernel/wasm_smoke.cpp for WebAssembly with emscripten, runs it under
# node and compares its checksums with those of the native build given as $1. Exits
# 77 (skipped) when em++ or node is missing. Either side also fails on its own when its
# vector kernels' counts differ from its extended loop's.
set -euo pipefail
native="$1"
here="$(cd "$(dirname "$0")" && pwd)"
src="$here/../../src"
command -v em++ >/dev/null && command -v node >/dev/null || { echo "em++ or node missing"; exit 77; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
flags=(-std=c++20 -O2 -ffp-contract=off -Wall -Wextra -Wpedantic -Wshadow -Werror -I"$src")
em++ "${flags[@]}" -c "$here/wasm_smoke.cpp" -o "$work/smoke.o"
# The portable kernels with WebAssembly's vectors, as the web build compiles them.
em++ "${flags[@]}" -msimd128 -c "$src/kernel/portable_escape.cpp" -o "$work/portable.o"
em++ "${flags[@]}" -msimd128 -c "$src/kernel/portable_certified.cpp" -o "$work/certified.o"
# Linked without the JavaScript optimiser and with the module inside the script, so that
# older emscripten releases run under newer node.
em++ -O0 -sENVIRONMENT=node -sSINGLE_FILE=1 "$work/smoke.o" "$work/portable.o" "$work/certified.o" -o "$work/smoke.js"
"$native" >"$work/native.txt"
node "$work/smoke.js" >"$work/wasm.txt"
echo "native:"; cat "$work/native.txt"
echo "WebAssembly:"; cat "$work/wasm.txt"
diff "$work/native.txt" "$work/wasm.txt"
