#!/usr/bin/env bash
# Plants an include that reaches upwards (the virtual PC including a header of the
# program's command loop) into a scratch copy of the checkout and expects the build to
# fail on it, naming the file; the same copy without the plant must pass the check. Then
# plants a long double outside the extended type, which must fail the build too.
set -euo pipefail
checkout="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cp -r "$checkout/src" "$checkout/cmake" "$checkout/tools" "$checkout/data" "$checkout/docs" \
  "$checkout/third_party" "$checkout/CMakeLists.txt" "$scratch/"
mkdir -p "$scratch/build"
cmake -S "$scratch" -B "$scratch/build" -DVEXAPLOT_TESTS=OFF -DVEXAPLOT_BENCHMARKS=OFF \
  -DVEXAPLOT_WINDOW=OFF >/dev/null

if ! cmake --build "$scratch/build" --target vexaplot_layers >"$scratch/clean.log" 2>&1; then
  echo "the unchanged copy fails the layer check:" >&2
  cat "$scratch/clean.log" >&2
  exit 1
fi

# Each plant: the file that gets the include, and the header it reaches for.
plants=(
  "src/pc/ega.cpp app/startup.h"
  "src/kernel/escape.cpp state/context.h"
  "src/export/view.cpp pc/machine.h"
  "src/dos/file_set.cpp platform/services.h"
)
for plant in "${plants[@]}"; do
  read -r file header <<<"$plant"
  cp "$scratch/$file" "$scratch/$file.orig"
  echo "#include \"$header\"" >>"$scratch/$file"
  if cmake --build "$scratch/build" --target vexaplot >"$scratch/planted.log" 2>&1; then
    echo "the build passed with $file including $header" >&2
    exit 1
  fi
  if ! grep -q "$file includes $header" "$scratch/planted.log"; then
    echo "the build failed, but not on the planted include of $file:" >&2
    cat "$scratch/planted.log" >&2
    exit 1
  fi
  mv "$scratch/$file.orig" "$scratch/$file"
done
# Each plant: the file that gets a declaration in long double.
long_double_plants=(src/app/commands.cpp src/render/evaluate.cpp src/kernel/escape.cpp)
for file in "${long_double_plants[@]}"; do
  cp "$scratch/$file" "$scratch/$file.orig"
  echo "static long  double planted_value = 0;" >>"$scratch/$file"
  if cmake --build "$scratch/build" --target vexaplot >"$scratch/planted.log" 2>&1; then
    echo "the build passed with a long double in $file" >&2
    exit 1
  fi
  if ! grep -q "$file: static long  double planted_value" "$scratch/planted.log"; then
    echo "the build failed, but not on the planted long double in $file:" >&2
    cat "$scratch/planted.log" >&2
    exit 1
  fi
  mv "$scratch/$file.orig" "$scratch/$file"
done
echo "every planted include and long double failed the build"
