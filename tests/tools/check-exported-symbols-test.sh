#!/usr/bin/env bash
# The exported-symbols check passes on the given programs and fails, naming
# the symbol, on a program linked with --export-dynamic.
#
#   check-exported-symbols-test.sh EXPORTING_PROGRAM PROGRAM...
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
check="$repo/tools/check-exported-symbols.sh"
exporting="$1"
shift

"$check" "$@"

err="$(mktemp)"
trap 'rm -f "$err"' EXIT
if "$check" "$exporting" 2>"$err"; then
  echo "FAIL: a program linked with --export-dynamic passed the check" >&2
  exit 1
fi
if ! grep -q "exported_word_list" "$err"; then
  echo "FAIL: the check did not name the exported function:" >&2
  cat "$err" >&2
  exit 1
fi

echo "1 passed, 0 failed"
