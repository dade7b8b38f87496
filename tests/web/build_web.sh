#!/usr/bin/env bash
# Builds the web version for the tests of it, when emscripten and node are installed.
# Usage: build_web.sh CHECKOUT FOLDER   (exit status 77 when a tool is missing)
set -euo pipefail
for tool in emcmake em++ node; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "web: $tool is not installed; the web build and its tests are skipped"
    exit 77
  fi
done
exec "$1/scripts/build-web.sh" 2 "$2"
