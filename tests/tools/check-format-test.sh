#!/usr/bin/env bash
# The format check passes on the tree and fails on a copy of it with a
# file that differs from .clang-format, naming that file.
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
. "$repo/tests/tools/planted-tree.sh"
"$repo/tools/check-format.sh" "$repo/tests" "$repo/bench" >/dev/null
planted_tree "$repo/tools/check-format.sh" "$repo/src"

fresh_copy
printf 'int  unformatted( ){return 0;}\n' >>"$work/src/base/text.cc"
expect_failure "a file that differs" 'base/text.cc: differs from .clang-format'

echo "1 passed, 0 failed"
