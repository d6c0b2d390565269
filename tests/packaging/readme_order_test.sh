#!/bin/sh
# The README's two commands in either order: the sample's build and the
# tests' build live in folders of their own, so neither turns the other's
# tests off or leaves them stale. Configures and builds as the sample
# command does, then as the test command does, then checks that the tests'
# build still holds its tests and rebuilds the test program when a test
# source changes.
# Usage: readme_order_test.sh SOURCE_DIR
set -e
cd "$1"
./run-sample.sh --build-only
./test.sh --build-only >/dev/null
[ -x build-sample/app/qx ] || { echo "the sample command built no qx"; exit 1; }
tests=$(ctest --test-dir build -N | sed -n 's/^Total Tests: //p')
[ "${tests:-0}" -gt 0 ] || { echo "the tests' build holds no test"; exit 1; }
touch tests/platform/console_test.cpp
out=$(cmake --build build --target qx_tests 2>&1)
echo "$out" | grep -q 'console_test.cpp.o' || { echo "a changed test source was not rebuilt:"; echo "$out"; exit 1; }
echo "$out" | grep -q 'Linking CXX executable qx_tests' || { echo "the test program was not relinked"; exit 1; }
echo "sample built, $tests tests kept, the changed test rebuilt"
