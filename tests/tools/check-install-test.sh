#!/usr/bin/env bash
# `make install` of an already built tree into a temporary prefix holding a
# space: the programs arrive stripped of their debugging data and smaller
# than the built ones, beside the marker, with the launcher entry naming the
# installed program and the icons. The sizes are printed.
#
#   check-install-test.sh BUILD_DIR IDENTIFIER
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
build="$1"
identifier="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/a b"

# -o build: install what BUILD_DIR holds, without the configure and build
# that `make install` runs first.
make --no-print-directory -C "$repo" -o build install BUILD="$build" PREFIX="$prefix" >"$work/log" 2>&1 ||
  { cat "$work/log" >&2; echo "FAIL: make install" >&2; exit 1; }

failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }
lib="$prefix/lib/velorin"
for program in velorin velorin-desktop.so; do
  installed="$lib/$program"
  built="$build/$program"
  [ -f "$installed" ] || { fail "$installed is missing"; continue; }
  printf '%-20s built %10d bytes, installed %10d bytes\n' "$program" \
    "$(stat -c %s "$built")" "$(stat -c %s "$installed")"
  if readelf -S -W "$installed" | grep -qE '\.debug_|\.symtab'; then
    fail "$installed keeps debugging data or its symbol table"
  fi
  [ "$(stat -c %s "$installed")" -lt "$(stat -c %s "$built")" ] ||
    fail "$installed is not smaller than the built $program"
done
[ -f "$lib/velorin-install.json" ] || fail "the installation marker is missing"
entry="$prefix/share/applications/$identifier.desktop"
if [ -f "$entry" ]; then
  grep -qxF "Exec=\"$lib/velorin\"" "$entry" || fail "the launcher entry does not name $lib/velorin"
else
  fail "the launcher entry $entry is missing"
fi
for size in 32x32 128x128 256x256; do
  [ -f "$prefix/share/icons/hicolor/$size/apps/$identifier.png" ] || fail "the $size icon is missing"
done
"$lib/velorin" --help >/dev/null || fail "the installed program does not run"

[ "$failed" = 0 ] || exit 1
echo "1 passed, 0 failed"
