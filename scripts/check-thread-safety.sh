#!/usr/bin/env bash
# Compiles every source file whose members name their mutex (VEXA_GUARDED_BY and the
# other marks of src/common/thread_annotations.h) with clang's -Wthread-safety as an
# error, so that a member touched without its mutex fails the test command.
set -euo pipefail
cd "$(dirname "$0")/.."
compiler="${CLANGXX:-clang++}"
command -v "$compiler" >/dev/null || { echo "check-thread-safety: $compiler is missing" >&2; exit 1; }
sources=()
for file in $(grep -rl --include='*.h' --include='*.cpp' 'VEXA_GUARDED_BY\|VEXA_REQUIRES' src); do
  case "$file" in
    *.cpp) sources+=("$file") ;;
    *.h) [ -f "${file%.h}.cpp" ] && sources+=("${file%.h}.cpp") ;;
  esac
done
mapfile -t sources < <(printf '%s\n' "${sources[@]}" | sort -u)
[ ${#sources[@]} -gt 0 ] || { echo "check-thread-safety: no annotated file found" >&2; exit 1; }
for source in "${sources[@]}"; do
  "$compiler" -std=c++20 -fsyntax-only -Isrc -Wthread-safety -Werror \
    -DVEXAPLOT_VERSION='"check"' -DVEXAPLOT_HAVE_LIBPNG=1 -DVEXAPLOT_HAVE_DEEP=1 \
    $(pkg-config --cflags libpng OpenEXR) "$source"
done
echo "check-thread-safety: ${#sources[@]} files checked"
