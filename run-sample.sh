#!/bin/sh
# Builds qx and runs it on the sample newsletter issue in examples/.
set -e
cd "$(dirname "$0")"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_TESTS=OFF >/dev/null
cmake --build build --target qx -j "$(nproc)" >/dev/null
exec build/app/qx examples
