#!/bin/sh
# Builds the fuzz targets with clang and runs each for SECONDS (default 10),
# keeping a corpus in build-fuzz/corpus. Fails on the first finding.
# Usage: fuzz/run.sh [SECONDS] [target...]
set -e
cd "$(dirname "$0")/.."
seconds=${1:-10}
[ $# -gt 0 ] && shift
targets=${*:-"key_decoder console text_file viewer"}
CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_FUZZ=ON -DQX_TESTS=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)" >/dev/null
# The viewer target works in a scratch directory of its own under here.
export TMPDIR="$(pwd)/build-fuzz/tmp"
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"
for t in $targets; do
  corpus="$(pwd)/build-fuzz/corpus/$t"
  mkdir -p "$corpus"
  log="build-fuzz/fuzz_$t.log"
  if build-fuzz/fuzz/fuzz_$t -max_total_time="$seconds" -print_final_stats=1 -rss_limit_mb=2048 -artifact_prefix="$(pwd)/build-fuzz/" \
      "$corpus" >"$log" 2>&1; then
    runs=$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}')
    cov=$(grep -E "^#[0-9]+[[:space:]]" "$log" | tail -1 | sed -E "s/.* cov: ([0-9]+) .*/\\1/")
    echo "fuzz_$t: $runs runs in $seconds s, coverage $cov: no finding"
  else
    echo "fuzz_$t: FINDING"
    grep -E 'ERROR|SUMMARY|abort|Test unit written' "$log" | head -20
    exit 1
  fi
done
