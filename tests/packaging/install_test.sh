#!/bin/sh
# cmake --install into a scratch prefix: the program, its helper, the man
# page and the docs land where they belong, the installed qx runs, the
# README's docs and sample are beside it, and the man page names the
# folders under this prefix.
# Usage: install_test.sh BUILD_DIR VERSION
set -e
build=$1 version=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
doc="$prefix/share/doc/qx"
for f in bin/qx libexec/qx/qx-unpack share/man/man1/qx.1.gz share/doc/qx/README.md share/doc/qx/copyright \
         share/doc/qx/changelog.gz share/doc/qx/docs/runtime-errors.md share/doc/qx/examples/MAIN.KVR \
         share/doc/qx/examples/CONTROL.KVR share/doc/qx/examples/SYSOP/NOTES.KVR; do
  [ -f "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
got=$("$prefix/bin/qx" --version)
[ "$got" = "qx $version" ] || { echo "installed qx --version says: $got"; exit 1; }
for p in $(grep -oE 'docs/[A-Za-z0-9_-]+\.md|examples/packed/[A-Z0-9]+\.[A-Z]+' "$doc/README.md" | sort -u); do
  [ -f "$doc/$p" ] || { echo "the installed README names $p, not beside it"; exit 1; }
done
named=$(zcat "$prefix/share/man/man1/qx.1.gz" | sed -n '/^\.SH FILES/,/^\.SH /s/^\.I \(\/.*\)/\1/p' | sort | tr '\n' ' ')
[ "$named" = "$doc/docs $doc/examples " ] || { echo "the man page's FILES name: $named"; exit 1; }
echo "installed and ran: $got"
