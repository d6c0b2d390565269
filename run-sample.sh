#!/bin/sh
# Builds qx and its unpacking helper (in a build folder of their own, never
# the tests') and runs qx on the sample newsletter issue in examples/: the
# folder, or with "zip" or "arc" the same issue as it would have travelled
# (examples/packed: imploded in a ZIP, made flat in an ARC). With
# --build-only it stops once both are built.
set -e
cd "$(dirname "$0")"
case "$1" in
  "" | --build-only) issue=examples ;;
  zip) issue=examples/packed/KRON04.ZIP ;;
  arc) issue=examples/packed/KRON04.ARC ;;
  *) echo "usage: ./run-sample.sh [zip | arc | --build-only]" >&2; exit 64 ;;
esac
dir=build-sample
if [ ! -x "$dir/app/qx" ] || [ ! -x "$dir/app/qx-unpack" ]; then
  echo "building qx (first run only)..."
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_TESTS=OFF -DQX_BENCH=OFF >/dev/null
  cmake --build "$dir" --target qx qx-unpack -j "$(nproc)"
else
  # Brought up to date quietly: a built qx starts at once.
  cmake --build "$dir" --target qx qx-unpack -j "$(nproc)" >/dev/null
fi
[ "$1" = "--build-only" ] && exit 0
exec "$dir/app/qx" "$issue"
