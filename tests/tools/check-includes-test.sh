#!/usr/bin/env bash
# The include-direction check passes on the tree and fails on a copy of it
# with an upward include planted (and on one with a subsystem cycle, and on
# one where two units of a folder include each other through a third).
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
. "$repo/tests/tools/planted-tree.sh"
planted_tree "$repo/tools/check-includes.sh" "$repo/src"

fresh_copy
printf '#include "core/app_state.h"\n' >>"$work/src/base/text.cc"
expect_failure "an upward include" 'base/text.cc:.*base may not include from core'

fresh_copy
mkdir -p "$work/src/quota" "$work/src/removal"
printf '#include "removal/b.h"\n' >"$work/src/quota/a.h"
printf '#include "quota/a.h"\n' >"$work/src/removal/b.h"
expect_failure "a subsystem cycle" 'cycle'

fresh_copy
printf '#include "scan/hosts.h"\n' >>"$work/src/scan/host_scan.cc"
printf '#include "scan/host_files.h"\n' >>"$work/src/scan/host_scan.h"
expect_failure "a circle of units" \
  'units include each other in a circle: scan/host_files -> scan/host_scan (scan/host_files.h:[0-9]*) -> scan/hosts (scan/host_scan.cc:[0-9]*) -> scan/host_files (scan/hosts.cc:[0-9]*)'

fresh_copy
printf '#include <toml++/toml.hpp>\n' >>"$work/src/harness/blocks.cc"
expect_failure "toml++ outside its wrapper" 'harness/blocks.cc:.*toml++ directly'

echo "1 passed, 0 failed"
