#!/bin/sh
# Builds the fuzz targets with clang and runs each for SECONDS (default 10),
# keeping a corpus in build-fuzz/corpus. Fails on the first finding.
# Usage: fuzz/run.sh [SECONDS] [target...]
set -e
cd "$(dirname "$0")/.."
seconds=${1:-10}
[ $# -gt 0 ] && shift
targets=${*:-"key_decoder console text_file viewer unpack messages zip_methods inflate zip_reader lzh arc arj zoo"}
CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_FUZZ=ON -DQX_TESTS=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)" >/dev/null
# The viewer target works in a scratch directory of its own under here.
export TMPDIR="$(pwd)/build-fuzz/tmp"
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"
# Seeds for the unpacker: a small issue in each format bsdtar writes, and an LZH.
seed_unpack() {
  seeds="$1"
  tree="$TMPDIR/seed-tree"
  rm -rf "$tree"
  mkdir -p "$tree/NEWS"
  printf 'Issue 7\r\nNEWS\\JUNE.KVR\r\n' >"$tree/CONTROL.KVR"
  printf '\311\315\273 KVR\r\n\032' >"$tree/MAIN.KVR"
  printf 'June\r\n' >"$tree/NEWS/JUNE.KVR"
  ln -s ../../etc/passwd "$tree/LINK"
  for f in zip 7z tar.gz tar.bz2 tar.xz; do
    (cd "$tree" && bsdtar -a -cf "$seeds/seed.$f" CONTROL.KVR MAIN.KVR NEWS LINK) || true
  done
  printf '\043\154-lh0-\002\000\000\000\002\000\000\000\000\000\041\000\040\000\015NEWS\\MAIN.KVR\357\356hi\000' \
    >"$seeds/seed.lzh"
}
for t in $targets; do
  corpus="$(pwd)/build-fuzz/corpus/$t"
  mkdir -p "$corpus"
  [ "$t" = unpack ] && [ -z "$(ls -A "$corpus")" ] && seed_unpack "$corpus"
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
