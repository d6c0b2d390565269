#!/bin/sh
# cpack -G DEB: lintian finds no error and no warning in the package; it
# holds exactly the program, its helper, the man page, the docs with the
# sample issue, the changelog and the copyright; its library dependencies
# are computed; and it installs into a throw-away root (dpkg --root, with a
# database of its own there, so the machine's own packages are never
# touched) from which qx --version runs. There the changelog is this
# version's, the copyright is LICENSE's, and the man page names the folders
# the package installs.
# Usage: deb_test.sh BUILD_DIR VERSION SOURCE_DIR
set -e
build=$1 version=$2 source=$3
command -v lintian >/dev/null || { echo "lintian is needed (Debian's package lintian)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >/dev/null
deb=$(ls "$work"/qx_"$version"_*.deb)
lintian --fail-on none "$deb" > "$work/lintian" 2>&1 || { echo "lintian did not run:"; cat "$work/lintian"; exit 1; }
if grep -E '^[EW]: ' "$work/lintian"; then
  echo "lintian finds the errors and warnings above in the package"
  exit 1
fi
dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | sort > "$work/got"
sort > "$work/expected" <<LIST
./usr/bin/qx
./usr/libexec/qx/qx-unpack
./usr/share/doc/qx/README.md
./usr/share/doc/qx/changelog.gz
./usr/share/doc/qx/copyright
./usr/share/doc/qx/docs/performance.md
./usr/share/doc/qx/docs/reliability.md
./usr/share/doc/qx/docs/runtime-errors.md
./usr/share/doc/qx/docs/terminals.md
./usr/share/doc/qx/docs/web.md
./usr/share/doc/qx/examples/ARTICLE.KVR
./usr/share/doc/qx/examples/CONTROL.KVR
./usr/share/doc/qx/examples/MAIN.KVR
./usr/share/doc/qx/examples/MODEMS.KVR
./usr/share/doc/qx/examples/SYSOP/NOTES.KVR
./usr/share/doc/qx/examples/packed/KRON04.ARC
./usr/share/doc/qx/examples/packed/KRON04.ZIP
./usr/share/lintian/overrides/qx
./usr/share/man/man1/qx.1.gz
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
doc="$root/usr/share/doc/qx"
zcat "$doc/changelog.gz" > "$work/changelog"
entry=$(dpkg-parsechangelog -l "$work/changelog" -S Version)
[ "$entry" = "$version" ] || { echo "the changelog's latest entry is $entry, the package $version"; exit 1; }
# LICENSE's notice and text, as Debian's copyright format writes them.
sed -n 's/^Copyright (c) /Copyright: /p' "$source/LICENSE" > "$work/licence"
sed -n '/^Permission/,$p' "$source/LICENSE" | sed 's/^$/./; s/^/ /' >> "$work/licence"
{ grep '^Copyright: ' "$doc/copyright"; sed -n '/^ Permission/,$p' "$doc/copyright"; } > "$work/copyright"
diff -u "$work/licence" "$work/copyright" || { echo "the copyright (+) is not LICENSE's (-)"; exit 1; }
named=$(zcat "$root/usr/share/man/man1/qx.1.gz" | sed -n '/^\.SH FILES/,/^\.SH /s/^\.I \(\/.*\)/\1/p' | sort | tr '\n' ' ')
[ "$named" = "/usr/share/doc/qx/docs /usr/share/doc/qx/examples " ] || { echo "the man page's FILES name: $named"; exit 1; }
echo "package $(basename "$deb"), $(stat -c %s "$deb") bytes, lintian clean, installed and ran: $got"
