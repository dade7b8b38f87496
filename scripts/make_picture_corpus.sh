#!/usr/bin/env bash
# Writes the saved picture sets of the test corpus (tests/data/picture/sets) with the
# program's own save. The malformed files beside them are made by hand and are not
# touched; tests/data/picture/README.md lists them all.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-corpus"
cmake -S "$root" -B "$build" -DVEXAPLOT_FUZZ=ON -DVEXAPLOT_TESTS=OFF \
  -DVEXAPLOT_BENCHMARKS=OFF -DVEXAPLOT_WINDOW=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target make_picture_corpus
"$build/fuzz/make_picture_corpus" "$root/tests/data/picture/sets"
