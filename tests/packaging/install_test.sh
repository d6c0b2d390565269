#!/bin/sh
# cmake --install into a scratch prefix: the program, its helper, the man
# page and the docs land where they belong, and the installed qx runs.
# Usage: install_test.sh BUILD_DIR VERSION
set -e
build=$1 version=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/qx libexec/qx/qx-unpack share/man/man1/qx.1 share/doc/qx/README.md share/doc/qx/copyright \
         share/doc/qx/examples/MAIN.KVR share/doc/qx/examples/CONTROL.KVR share/doc/qx/examples/SYSOP/NOTES.KVR; do
  [ -f "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
got=$("$prefix/bin/qx" --version)
[ "$got" = "qx $version" ] || { echo "installed qx --version says: $got"; exit 1; }
echo "installed and ran: $got"
