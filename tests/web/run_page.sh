#!/usr/bin/env bash
# The page in headless Chromium (page_test.js), skipped when node, Chromium or the web
# build is missing.
# Usage: run_page.sh CHECKOUT WEB_FOLDER NATIVE_VEXAPLOT ARTIFACT_FOLDER
set -euo pipefail
for tool in node chromium; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "web page: $tool is not installed; skipping the page test"
    exit 77
  fi
done
if [ ! -f "$2/vexaplot.html" ]; then
  echo "web page: there is no web build in $2; skipping the page test"
  exit 77
fi
# The page without threads, then served cross-origin isolated with them.
node "$1/tests/web/page_test.js" "$2" "$3" "$4" plain
node "$1/tests/web/page_test.js" "$2" "$3" "$4" isolated
