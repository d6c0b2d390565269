#!/bin/sh
# Builds and runs every benchmark; prints the figures as Markdown.
# (Not part of the tests: a run takes about three minutes.)
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQX_BENCH=ON >/dev/null
cmake --build build-bench -j "$(nproc)" >/dev/null
build-bench/bench/terminal_bench "$@"
echo "## The viewer alone (headless host)"
echo
echo '```'
build-bench/bench/stream_bench 2>/dev/null
echo '```'
echo
echo "## Window stack"
echo
echo '```'
build-bench/bench/window_bench --benchmark_min_time=0.5 2>/dev/null
echo '```'
echo
echo "## Unpacking a pack"
echo
build-bench/bench/unpack_bench
echo
echo "## The web page (headless Chromium)"
echo
web/build.sh >/dev/null
node bench/web_page_bench.mjs
