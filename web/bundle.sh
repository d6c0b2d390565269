#!/bin/sh
# Makes the page ready for a site, so that its owner needs no emscripten:
# builds it (web/build.sh), then puts the page's files and nothing else (no
# tests, no build files) with a README for the site's owner and the
# licences into build-web/qx-web/, and that folder into
# build-web/qx-web.tar.gz. The files keep their times, which a server's
# caching headers are made from.
set -e
cd "$(dirname "$0")/.."
web/build.sh >/dev/null
out=build-web/qx-web
rm -rf "$out" build-web/qx-web.tar.gz
mkdir -p "$out"
while IFS= read -r f; do
  mkdir -p "$out/$(dirname "$f")"
  cp -p "build-web/site/$f" "$out/$f"
done <build-web/site-files.txt
cp web/site_readme.txt "$out/README.txt"
cp LICENSE "$out/LICENSE.txt"
tar -C build-web --sort=name --owner=0 --group=0 --numeric-owner -czf build-web/qx-web.tar.gz qx-web
echo "the page for a site is in $out and build-web/qx-web.tar.gz ($(find "$out" -type f -exec cat {} + | wc -c) bytes in $(find "$out" -type f | wc -l) files)"
