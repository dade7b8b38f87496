#!/usr/bin/env bash
# The WebAssembly build against the native one (built by scripts/build-web.sh into
# WEB_FOLDER): a table of scripts run headless, natively and
# under node, and the export commands both ways, and requires the same outputs: colour
# and text dumps and picture sets byte for byte, screenshots and exported PNGs pixel for
# pixel (their compression differs).
# Usage: run_web.sh CHECKOUT WEB_FOLDER NATIVE_VEXAPLOT ARTIFACT_FOLDER
# Exit status 0 when everything matched, 77 when emscripten or node is missing, 1
# otherwise, with the outputs of the failed case kept in ARTIFACT_FOLDER.
set -euo pipefail

if [ $# -ne 4 ]; then
  echo "usage: $0 CHECKOUT WEB_FOLDER NATIVE_VEXAPLOT ARTIFACT_FOLDER" >&2
  exit 2
fi
checkout="$(realpath "$1")"
web_folder="$2"
native="$(realpath "$3")"
artifacts="$4"
for tool in emcmake em++ node; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "web: $tool is not installed; skipping the tests of the web build"
    exit 77
  fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() {
  echo "web: $*" >&2
  mkdir -p "$artifacts"
  cp -r "$work/." "$artifacts/" 2>/dev/null || true
  exit 1
}

web="$(realpath "$web_folder")/vexaplot.js"
[ -f "$web" ] || fail "there is no $web (scripts/build-web.sh builds it)"
same_png="$checkout/tests/web/png_same.js"

# The comparison must see a difference: two different screenshots of the program.
check_comparison() {
  local a="$1" b="$2"
  if node "$same_png" "$a" "$b" 2>/dev/null; then
    fail "the PNG comparison finds no difference between $a and $b"
  fi
}

# Every file the two runs wrote must be there in both and show the same.
compare_outputs() {
  local name="$1" left="$2" right="$3"
  local files
  files="$( (cd "$left" && ls) | grep -v '\.vxs$' || true)"
  [ -n "$files" ] || fail "$name: the native run wrote nothing"
  [ "$files" = "$( (cd "$right" && ls) | grep -v '\.vxs$' || true)" ] ||
    fail "$name: other files: $(cd "$left" && ls | tr '\n' ' ') against $(cd "$right" && ls | tr '\n' ' ')"
  local file
  for file in $files; do
    case "$file" in
      *.png) node "$same_png" "$left/$file" "$right/$file" || fail "$name: $file differs" ;;
      *) cmp -s "$left/$file" "$right/$file" || fail "$name: $file differs" ;;
    esac
  done
  echo "web: $name: the same $(echo "$files" | wc -w) files"
}

# One headless session: the script from standard input, run with both builds.
run_session() {
  local name="$1"
  shift
  mkdir -p "$work/$name/native" "$work/$name/node"
  cat >"$work/$name/native/session.vxs"
  cp "$work/$name/native/session.vxs" "$work/$name/node/session.vxs"
  (cd "$work/$name/native" && "$native" --headless --script session.vxs --threads 2 "$@") ||
    fail "$name: the native run failed"
  (cd "$work/$name/node" && node "$web" --headless --script session.vxs --threads 2 "$@") ||
    fail "$name: the node run failed"
  compare_outputs "$name" "$work/$name/native" "$work/$name/node"
}

# One export command, run with both builds.
run_export() {
  local name="$1"
  shift
  mkdir -p "$work/$name/native" "$work/$name/node"
  (cd "$work/$name/native" && "$native" "$@" >/dev/null) || fail "$name: the native export failed"
  (cd "$work/$name/node" && node "$web" "$@" >/dev/null) || fail "$name: the node export failed"
  compare_outputs "$name" "$work/$name/native" "$work/$name/node"
}

# ---- The sessions.

# The default picture on the EGA, drawn in bands, with the start-up screen's text.
run_session ega-bands <<'EOF2'
text start.txt
key e
key n
key n
line 60
line
line
line
dump picture.pgm
screenshot picture.png
text panel.txt
key q
EOF2

# The CGA, black and white.
run_session cga <<'EOF2'
key c
key n
key n
line 80
line
line
line
dump picture.pgm
screenshot picture.png
key q
EOF2

# CURVETRACE, then a zoom by keyboard (the cursor moved, the box made smaller, taken)
# and a rotation of the colours stopped by a key, without a mouse.
{
  printf '%s\n' "key e" "key n" "key y" "line 150" "line" "line" "line" "dump picture.pgm"
  for _ in $(seq 19); do echo "key Ctrl+Right"; done
  for _ in $(seq 8); do echo "key PgDn"; done
  printf '%s\n' "key Enter" "key Shift+F10" "key Shift+F10" "key Enter" "dump zoomed.pgm" \
    "screenshot zoomed.png" "key r" "idle 30" "key x" "dump rotated.pgm" "screenshot rotated.png" \
    "key q"
} | run_session trace-zoom-rotate --no-mouse

# A zoom box by mouse, a save, another view, and the load that brings the first back.
run_session mouse-save-load <<'EOF2'
key e
key n
key n
line 50
line
line
line
mouse 330 120
click
idle 10
mouse 345 135
idle 10
click
dump zoomed.pgm
key s
line web
key n
line -0.77
line 0.08
line 0.06
dump other.pgm
key l
line web
dump loaded.pgm
screenshot loaded.png
key q
EOF2

# A deep view at the largest count, by CURVETRACE.
run_session deep-32767 <<'EOF2'
key e
key n
key y
line 100
line
line
line
key c
line 32767
key n
line -0.7436447
line 0.1318250
line 0.0000017
dump deep.pgm
screenshot deep.png
key q
EOF2

check_comparison "$work/ega-bands/native/picture.png" "$work/deep-32767/native/deep.png"
check_comparison "$work/trace-zoom-rotate/native/zoomed.png" "$work/trace-zoom-rotate/native/rotated.png"

# ---- The export commands, in palette PNGs with their notes.
run_export render-ega render --view -0.75 0.05 0.1 --count 500 --size 300x200 --threads 2 --quiet \
  view.png
run_export render-cga render --count 200 --size 256x256 --adapter C --threads 1 --quiet view.png
run_export zoom zoom --from-view -2 -1.25 2.55 --to-view -0.75 0.05 0.1 --frames 3 --count 300 \
  --size 160x120 --threads 2 --quiet frame-%02d.png
mkdir -p "$work/render-from-set/native" "$work/render-from-set/node"
for side in native node; do
  cp "$work/mouse-save-load/native/"web.* "$work/render-from-set/$side/"
done
run_export render-from-set render --from web --size 200x200 --threads 2 --quiet from-set.png

# An export's view read back from its PNG's notes, each build from its own PNG.
mkdir -p "$work/render-from-png/native" "$work/render-from-png/node"
for side in native node; do
  cp "$work/render-ega/$side/view.png" "$work/render-from-png/$side/source.png"
done
run_export render-from-png render --from-png source.png --size 120x90 --threads 2 --quiet again.png

echo "web: every output of the web build equals the native one"
