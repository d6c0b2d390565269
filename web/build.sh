#!/bin/sh
# Builds the web page with Debian's emscripten into build-web/site: a folder
# of static files to put on any web server (see docs/web.md). Needs the
# Debian packages emscripten and fonts-unifont.
set -e
cd "$(dirname "$0")/.."
for tool in emcmake emcc node; do
  command -v $tool >/dev/null || { echo "web/build.sh needs $tool: apt-get install emscripten nodejs" >&2; exit 1; }
done
[ -f /usr/share/fonts/opentype/unifont/unifont.otf ] || { echo "web/build.sh needs the font: apt-get install fonts-unifont" >&2; exit 1; }
# Debian's emscripten runs its JavaScript tools with Node, which must find
# Debian's modules (acorn and the like) whichever Node this is.
export NODE_PATH=/usr/share/nodejs
emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-web -j "$(nproc)"
echo "the page is in build-web/site"
