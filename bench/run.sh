#!/bin/sh
# Builds and runs every benchmark; prints the figures as Markdown, and the
# targets with their verdicts. Exits non-zero when any benchmark failed or
# missed a target (each names what it missed on a line "MISSED: ..."); all
# of them run first. (Not part of the tests, which run a short mode of
# each: a whole run takes about ten minutes.)
#   bench/run.sh                  everything
#   bench/run.sh SECTION...       only terminal_bench's sections (stream,
#                                 stream-ascii, keys, bytes, idle, memory, start)
# Every terminal figure comes from QX_PAIRS interleaved runs (5 unless told;
# 8 for the keys); with QX_BEFORE naming another build's qx, each run of
# this build's qx is paired with one of that, side by side. The build takes
# the jobs it is given: QX_JOBS, else CMAKE_BUILD_PARALLEL_LEVEL, else a -j
# in MAKEFLAGS, else one per core. less, for the comparison with less +G,
# comes from Debian.
cd "$(dirname "$0")/.." || exit 2
if ! command -v less >/dev/null; then
  if [ "$(id -u)" = 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq less >/dev/null
  else
    echo "The comparison with less needs Debian's less: sudo apt-get install -y less" >&2
  fi
fi
jobs=""
if [ -n "$QX_JOBS" ]; then
  jobs="-j $QX_JOBS"
elif [ -z "$CMAKE_BUILD_PARALLEL_LEVEL" ]; then  # which cmake --build reads itself
  case " $MAKEFLAGS " in
  *-j*) ;;  # -j or --jobs: make reads it itself
  *) jobs="-j $(nproc)" ;;
  esac
fi
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQX_TESTS=OFF -DQX_BENCH=ON >/dev/null || exit 2
# shellcheck disable=SC2086 # the jobs are words
cmake --build build-bench $jobs >/dev/null || exit 2

# What failed, run by run: reported at the end, after everything has run.
failed=""
run() {
  name=$1
  shift
  "$@" || failed="$failed $name"
}

run terminal_bench build-bench/bench/terminal_bench "$@"
if [ $# -eq 0 ]; then
  echo "## The viewer alone (headless host; terminal host over a drained pseudo-terminal)"
  echo
  echo '```'
  run stream_bench build-bench/bench/stream_bench 2>/dev/null
  echo '```'
  echo
  echo "## Window stack and frame writer"
  echo
  echo '```'
  run window_bench build-bench/bench/window_bench --benchmark_min_time=0.5 2>/dev/null
  run writer_bench build-bench/bench/writer_bench --benchmark_min_time=0.5 2>/dev/null
  echo '```'
  echo
  echo "## Unpacking a pack"
  echo
  run unpack_bench build-bench/bench/unpack_bench
  echo
  echo "## The web page (headless Chromium)"
  echo
  if web/build.sh >/dev/null; then
    run web_page_bench node bench/web_page_bench.mjs
  else
    failed="$failed web/build.sh"
  fi
fi
if [ -n "$failed" ]; then
  echo "bench/run.sh: failed or missed a target:$failed" >&2
  exit 1
fi
