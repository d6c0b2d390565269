#!/bin/sh
# Builds the web page with Debian's emscripten into build-web/site: a folder
# of static files to put on any web server (see docs/web.md). Needs the
# Debian packages emscripten, fonts-unifont, fonttools and python3-brotli
# (the font is cut to the screen's glyphs, as WOFF2). The build takes
# CMAKE_BUILD_PARALLEL_LEVEL jobs when it is set, else one a core.
set -e
cd "$(dirname "$0")/.."
for tool in emcmake emcc node; do
  command -v $tool >/dev/null || { echo "web/build.sh needs $tool: apt-get install emscripten nodejs" >&2; exit 1; }
done
[ -f /usr/share/fonts/opentype/unifont/unifont.otf ] || { echo "web/build.sh needs the font: apt-get install fonts-unifont" >&2; exit 1; }
# The subsetter writes WOFF2 with Brotli, in the Python it runs under.
subsetter=$(command -v pyftsubset) || { echo "web/build.sh needs pyftsubset: apt-get install fonttools python3-brotli" >&2; exit 1; }
python=$(sed -n '1s/^#! *//p' "$subsetter")
$python -c 'import brotli' 2>/dev/null || { echo "web/build.sh needs Brotli for the font's WOFF2: apt-get install python3-brotli" >&2; exit 1; }
# Debian's emscripten runs its JavaScript tools with Node, which must find
# Debian's modules (acorn and the like) whichever Node this is.
export NODE_PATH=/usr/share/nodejs
emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-web -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
echo "the page is in build-web/site"
