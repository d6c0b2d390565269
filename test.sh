#!/bin/sh
# Installs what the tests need, builds, and runs every test: once in a
# normal build, then a short run of each benchmark, then the web page's build and its tests in headless Chromium,
# then a short run of each fuzz target, then every test again under
# AddressSanitizer + UndefinedBehaviorSanitizer. The tests build in
# folders of their own (build, build-sanitize, build-fuzz), with every option
# set each time, so the sample's build (build-sample) never changes them.
# With --build-only it stops once the normal build is done.
set -e
cd "$(dirname "$0")"

needed="g++ cmake make pkg-config libgtest-dev libbenchmark-dev libvterm-dev less valgrind clang clang-format libclang-rt-14-dev python3-fonttools
  libarchive-dev libarchive-tools groff-base dpkg-dev lintian clang-tidy stress-ng emscripten chromium fonts-unifont
  fonttools python3-brotli zlib1g-dev zip unzip p7zip-full arc nomarch arj jlha-utils lhasa unar"
missing=""
# Node and npm may come from Debian or from elsewhere: Debian's only when there are none.
command -v node >/dev/null || missing="$missing nodejs"
command -v npm >/dev/null || missing="$missing npm"
for p in $needed; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  if [ "$(id -u)" = 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing
  else
    echo "The tests need these Debian packages. Install them with:"
    echo "  sudo apt-get install -y$missing"
    exit 1
  fi
fi

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS=-Werror -DQX_TESTS=ON -DQX_SANITIZE=OFF -DQX_FUZZ=OFF -DQX_BENCH=ON >/dev/null
cmake --build build -j "$jobs"
[ "$1" = "--build-only" ] && exit 0

# The house style (.clang-format) over every source.
find platform windows viewer hosts messages app archives names unpack fuzz bench web tests -name node_modules -prune -o \
  \( -name '*.cpp' -o -name '*.h' \) -print |
  xargs clang-format --dry-run -Werror

# The house's names (.clang-tidy) over every source the build compiles
# (the layering probes, which must fail to build, aside).
if ! run-clang-tidy -p build -j "$jobs" -quiet \
  "^(?!.*/tests/layering/).*/(platform|windows|viewer|hosts|messages|app|archives|names|unpack|tests|bench|web)/" \
  >build/clang-tidy.log 2>&1; then
  sed 's/\x1b\[[0-9;]*m//g' build/clang-tidy.log | grep -A3 'error:'
  exit 1
fi

(cd build && ctest --output-on-failure --no-tests=error -j "$jobs")

# A short run of every benchmark (bench/run.sh for the figures), so that
# they keep working: no figure is judged here, but their checks are (the
# screen at the end of a stream, a CPU figure that can be read).
build/bench/terminal_bench --short >/dev/null
build/bench/stream_bench --short --benchmark_min_time=0 >/dev/null 2>&1
build/bench/window_bench --benchmark_min_time=0 >/dev/null 2>&1
build/bench/writer_bench --benchmark_min_time=0 >/dev/null 2>&1
build/bench/unpack_bench --short >/dev/null

# The web page: its npm packages at the versions the lock file pins, its
# build with emscripten, then its tests (the key table, the ZIP rules, and
# the page in headless Chromium from a server on 127.0.0.1).
if [ ! -d web/node_modules ] || [ web/package-lock.json -nt web/node_modules ]; then
  (cd web && npm ci --no-audit --no-fund && touch node_modules)
fi
web/build.sh
# One file at a time: each drives a Chromium of its own, and several at once
# starve one another's frames on a machine of many cores.
node --test --test-concurrency=1 web/tests/keys.test.js web/tests/chosen.test.js web/tests/browser.test.js web/tests/scaling.test.js \
  web/tests/access.test.js
# The page's benchmark, a short round: no figure judged, its checks kept.
node bench/web_page_bench.mjs --short >/dev/null

# A short run of every fuzz target (fuzz/run.sh SECONDS for a longer one).
fuzz/run.sh 10

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DQX_TESTS=ON -DQX_SANITIZE=ON -DQX_FUZZ=OFF -DQX_BENCH=OFF >/dev/null
cmake --build build-sanitize -j "$jobs"
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure --no-tests=error -j "$jobs")
