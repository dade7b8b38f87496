#!/usr/bin/env bash
# Checks that every C++ file of the checkout is in the style of .clang-format (the
# generated font tables apart), without changing any.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "check-format: clang-format is missing" >&2; exit 1; }
mapfile -t files < <(git ls-files 'src/*.h' 'src/*.cpp' 'src/*.inc' 'tests/*.h' 'tests/*.cpp' \
  'bench/*.h' 'bench/*.cpp' 'tools/*.cpp' 'fuzz/*.cpp' | grep -v 'font_data\.inc$')
clang-format --dry-run -Werror "${files[@]}"
echo "check-format: ${#files[@]} files in style"
