#!/usr/bin/env bash
# The include-direction check passes on the tree and fails on a copy of it
# with an upward include planted (and on one with a subsystem cycle).
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
check="$repo/tools/check-includes.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$check" "$repo/src" >/dev/null

expect_failure() {
  local what="$1" wanted="$2"
  if "$check" "$work/src" 2>"$work/err" >/dev/null; then
    echo "FAIL: $what passed the check" >&2
    exit 1
  fi
  if ! grep -q -- "$wanted" "$work/err"; then
    echo "FAIL: $what: the check did not say \"$wanted\":" >&2
    cat "$work/err" >&2
    exit 1
  fi
}

cp -r "$repo/src" "$work/src"
printf '#include "core/app_state.h"\n' >>"$work/src/base/text.cc"
expect_failure "an upward include" 'base/text.cc:.*base may not include from core'

rm -rf "$work/src" && cp -r "$repo/src" "$work/src"
mkdir -p "$work/src/quota" "$work/src/removal"
printf '#include "removal/b.h"\n' >"$work/src/quota/a.h"
printf '#include "quota/a.h"\n' >"$work/src/removal/b.h"
expect_failure "a subsystem cycle" 'cycle'

rm -rf "$work/src" && cp -r "$repo/src" "$work/src"
printf '#include <toml++/toml.hpp>\n' >>"$work/src/harness/blocks.cc"
expect_failure "toml++ outside its wrapper" 'harness/blocks.cc:.*toml++ directly'

echo "1 passed, 0 failed"
