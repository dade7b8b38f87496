#!/usr/bin/env bash
# Installs what building and running need, builds the program and starts it in the
# folder you call this from, so that relative file names (--script, --record, the
# pictures it saves and loads, F12 screenshots) are yours. Arguments go to the program
# (for example ./run.sh --no-mouse).
set -euo pipefail
checkout="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$checkout/scripts/install-deps.sh" run
# Only the program is built here; the build folder is shared with the test command, whose
# choices (tests, warnings as errors) are kept rather than switched back and forth.
cmake -S "$checkout" -B "$checkout/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$checkout/build" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target vexaplot
exec "$checkout/build/vexaplot" "$@"
