#!/bin/sh
# Builds qx (in a build folder of its own, never the tests') and runs it on
# the sample newsletter issue in examples/. With --build-only it stops once qx is built.
set -e
cd "$(dirname "$0")"
dir=build-sample
if [ ! -x "$dir/app/qx" ]; then
  echo "building qx (first run only)..."
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_TESTS=OFF -DQX_BENCH=OFF >/dev/null
  cmake --build "$dir" --target qx -j "$(nproc)"
else
  # Brought up to date quietly: a built qx starts at once.
  cmake --build "$dir" --target qx -j "$(nproc)" >/dev/null
fi
[ "$1" = "--build-only" ] && exit 0
exec "$dir/app/qx" examples
