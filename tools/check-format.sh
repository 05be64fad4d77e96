#!/usr/bin/env bash
# Fails when a C++ file differs from the tree's .clang-format, naming each
# such file. The formatter is Debian's clang-format (tools/install-deps.sh);
# another version may format some constructs otherwise.
#
#   tools/check-format.sh [FOLDER...]   (default: the repository's src, tests and bench)
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
if (($# == 0)); then set -- "$repo/src" "$repo/tests" "$repo/bench"; fi

# One formatter run over every file: a process per file takes minutes on a
# busy machine. Its complaints start with "FILE:LINE:COLUMN: error:".
report="$(find "$@" -type f \( -name '*.cc' -o -name '*.h' \) -not -path '*/node_modules/*' -print0 |
  xargs -0 clang-format --style="file:$repo/.clang-format" --dry-run --Werror 2>&1 >/dev/null || true)"
differing="$(printf '%s\n' "$report" | sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: .*/\1/p' | sort -u)"
if [[ -n "$differing" ]]; then
  while IFS= read -r file; do
    echo "$file: differs from .clang-format (clang-format -i --style=file:$repo/.clang-format $file)" >&2
  done <<<"$differing"
  exit 1
fi
if [[ -n "$report" ]]; then
  printf '%s\n' "$report" >&2
  exit 1
fi
