#!/usr/bin/env bash
# Builds the WebAssembly version with Debian's emscripten into build-web/:
#   vexaplot.html, vexaplot-page.js, vexaplot-page.wasm
#       the page: the program on the page's thread, its folder in the browser's storage
#   vexaplot-page-threads.js, .wasm, .worker.js
#       the same with threads, which the page takes when it is cross-origin isolated
#   vexaplot.js, vexaplot.wasm, vexaplot.worker.js
#       the program under node, with the host's files and threads:
#       node build-web/vexaplot.js --headless --script FILE  (and render, zoom)
#   vexaplot_kernel_bench.js, vexaplot_kernel_bench.wasm
#       the exact kernel's benchmark under node
# Serve the page with scripts/serve-web.py. Needs no network.
# Usage: scripts/build-web.sh [JOBS [FOLDER]]   (FOLDER instead of build-web/)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${1:-4}"
out="${2:-$here/build-web}"
mkdir -p "$out"
out="$(realpath "$out")"
for tool in emcmake em++ node; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "build-web: $tool is missing (scripts/install-deps.sh test installs emscripten and nodejs)" >&2
    exit 1
  fi
done
# Debian's emscripten runs its JavaScript tools with node and finds their modules
# (acorn) among Debian's node packages, where a node from elsewhere does not look.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"

# With threads: the program under node, the benchmark and the page for isolated pages.
emcmake cmake -S "$here" -B "$out/node" -DCMAKE_BUILD_TYPE=Release -DVEXAPLOT_WEB_THREADS=ON \
  -DVEXAPLOT_BENCHMARKS=OFF >/dev/null
cmake --build "$out/node" -j "$jobs" --target vexaplot vexaplot_kernel_bench vexaplot_page
# Without threads: the page, which must run where the page is not cross-origin isolated.
emcmake cmake -S "$here" -B "$out/page" -DCMAKE_BUILD_TYPE=Release -DVEXAPLOT_WEB_THREADS=OFF \
  -DVEXAPLOT_BENCHMARKS=OFF >/dev/null
cmake --build "$out/page" -j "$jobs" --target vexaplot_page

cp "$out/node/vexaplot.js" "$out/node/vexaplot.wasm" "$out/node/vexaplot.worker.js" \
  "$out/node/vexaplot_kernel_bench.js" "$out/node/vexaplot_kernel_bench.wasm" "$out/"
cp "$out/node/vexaplot-page-threads.js" "$out/node/vexaplot-page-threads.wasm" \
  "$out/node/vexaplot-page-threads.worker.js" "$out/"
cp "$out/page/vexaplot-page.js" "$out/page/vexaplot-page.wasm" "$here/web/vexaplot.html" "$out/"
echo "build-web: the page is $out/vexaplot.html (scripts/serve-web.py serves it);" \
  "node $out/vexaplot.js runs the program"
