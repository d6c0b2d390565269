#!/bin/sh
# Builds and runs every benchmark; prints the figures as Markdown.
# (Not part of the tests, which run a short mode of each: a run takes
# about ten minutes.) Every terminal figure comes from QX_PAIRS interleaved
# runs (5 unless told); with QX_BEFORE naming another build's qx, each run
# of this build's qx is paired with one of that, side by side. less, for
# the comparison with less +G, comes from Debian.
set -e
cd "$(dirname "$0")/.."
if ! command -v less >/dev/null; then
  if [ "$(id -u)" = 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq less >/dev/null
  else
    echo "The comparison with less needs Debian's less: sudo apt-get install -y less" >&2
  fi
fi
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQX_BENCH=ON >/dev/null
cmake --build build-bench -j "$(nproc)" >/dev/null
build-bench/bench/terminal_bench "$@"
echo "## The viewer alone (headless host; terminal host over a drained pseudo-terminal)"
echo
echo '```'
build-bench/bench/stream_bench 2>/dev/null
echo '```'
echo
echo "## Window stack and frame writer"
echo
echo '```'
build-bench/bench/window_bench --benchmark_min_time=0.5 2>/dev/null
build-bench/bench/writer_bench --benchmark_min_time=0.5 2>/dev/null
echo '```'
echo
echo "## Unpacking a pack"
echo
# It exits 1 when a target is missed: the rest still runs, and the script's
# status says so at its end.
unpack_status=0
build-bench/bench/unpack_bench || unpack_status=$?
echo
echo "## The web page (headless Chromium)"
echo
web/build.sh >/dev/null
node bench/web_page_bench.mjs
exit $unpack_status
