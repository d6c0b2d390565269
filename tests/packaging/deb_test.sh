#!/bin/sh
# cpack -G DEB: the package holds exactly the program, its helper, the man
# page, the docs with the sample issue and the copyright; its library
# dependencies are computed; and it installs into a throw-away root (dpkg
# --root, with a database of its own there, so the machine's own packages
# are never touched) from which qx --version runs.
# Usage: deb_test.sh BUILD_DIR VERSION
set -e
build=$1 version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >/dev/null
deb=$(ls "$work"/qx_"$version"_*.deb)
dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | sort > "$work/got"
sort > "$work/expected" <<LIST
./usr/bin/qx
./usr/libexec/qx/qx-unpack
./usr/share/doc/qx/README.md
./usr/share/doc/qx/copyright
./usr/share/doc/qx/examples/ARTICLE.KVR
./usr/share/doc/qx/examples/CONTROL.KVR
./usr/share/doc/qx/examples/MAIN.KVR
./usr/share/doc/qx/examples/MODEMS.KVR
./usr/share/doc/qx/examples/SYSOP/NOTES.KVR
./usr/share/doc/qx/examples/packed/KRON04.ARC
./usr/share/doc/qx/examples/packed/KRON04.ZIP
./usr/share/man/man1/qx.1
LIST
diff -u "$work/expected" "$work/got"
depends=$(dpkg-deb -f "$deb" Depends)
case "$depends" in
  *libc6*libstdc++6*|*libstdc++6*libc6*) ;;
  *) echo "dependencies not computed: '$depends'"; exit 1 ;;
esac
case "$depends" in *libarchive13*) ;; *) echo "the helper's libarchive missing from: '$depends'"; exit 1 ;; esac
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: > "$root/var/lib/dpkg/status"
: > "$root/var/lib/dpkg/available"
# The throw-away root holds none of the dependencies: they are the machine's.
dpkg --root="$root" --force-not-root --force-depends --log=/dev/null -i "$deb" >/dev/null
got=$("$root/usr/bin/qx" --version)
[ "$got" = "qx $version" ] || { echo "the package's qx --version says: $got"; exit 1; }
echo "package $(basename "$deb"), $(stat -c %s "$deb") bytes, installed and ran: $got"
