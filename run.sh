#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it. Arguments go to the program
# (for example ./run.sh --no-mouse).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVEXAPLOT_TESTS=OFF -DVEXAPLOT_BENCHMARKS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target vexaplot
exec ./build/vexaplot "$@"
