#!/bin/sh
# The man page renders without a single warning, and names the same options
# as qx --help: neither may name an option the other lacks.
# Usage: man_test.sh MAN_PAGE QX
set -e
page=$1 qx=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
warnings=$(groff -man -ww -z "$page" 2>&1)
[ -z "$warnings" ] || { echo "groff warns:"; echo "$warnings"; exit 1; }
# The options: in --help, the lines that begin "  -"; in the page, the .TP items of OPTIONS.
"$qx" --help | grep -E '^  +-' | grep -oE '(^| )--?[A-Za-z][A-Za-z-]*|(^| )--( |$)' | tr -d ' ' | sort -u > "$work/help"
sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$page" | grep -A1 '^\.TP' | grep -v '^\.TP' | grep -v '^--' |
  sed 's/\\-/-/g' | grep -oE '(^| |")--?[A-Za-z][A-Za-z-]*|(^|\.B )--$' | sed 's/^\.B //; s/[ "]//g' | sort -u > "$work/man"
if ! diff -u "$work/man" "$work/help"; then
  echo "the man page (-) and --help (+) name different options"
  exit 1
fi
echo "options: $(tr '\n' ' ' < "$work/help")"
