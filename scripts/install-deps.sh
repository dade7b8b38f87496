#!/usr/bin/env bash
# Installs the Debian packages that are missing for a purpose: "run" (the default) for
# building and running the program, "test" for that and the test tooling on top.
# apt-get update runs only when something has to be installed.
# Usage: scripts/install-deps.sh [run|test]
set -euo pipefail

purpose="${1:-run}"
# The compiler, CMake, and the libraries of the window, the PNG writer and the deep views.
packages=(build-essential cmake pkg-config libsdl2-dev libpng-dev libmpfr-dev libopenexr-dev)
why="to build and run Vexaplot"
case "$purpose" in
  run) ;;
  test)
    # GoogleTest and Benchmark for the suite; clang, its sanitizer runtime and
    # clang-format for the fuzz targets, the thread-safety analysis and the style check;
    # Xvfb, xdotool, ImageMagick, openbox and the X tools for the
    # tests of the real window; desktop-file-utils to check the desktop entry; GNU
    # parallel for the test of a zoom spread over several jobs; emscripten, node and
    # Chromium for the web version and its tests.
    packages+=(
      git googletest libgtest-dev libgmock-dev libbenchmark-dev
      clang libclang-rt-dev clang-format
      xvfb xdotool imagemagick x11-utils openbox desktop-file-utils parallel
      emscripten nodejs chromium
    )
    why="to build, run and test Vexaplot"
    ;;
  *)
    echo "usage: $0 [run|test]" >&2
    exit 2
    ;;
esac

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing ${missing[*]} $why (apt-get$([ "$(id -u)" -ne 0 ] && echo ' through sudo'))"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq </dev/null
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
