#!/usr/bin/env bash
# The folder check of the front end passes on the tree and fails on copies
# of it with an import circle planted, whatever form the import takes.
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
. "$repo/tests/tools/planted-tree.sh"
planted_tree "$repo/tools/check-ui-imports.sh" "$repo/ui/src"

# The kit reaching back into the frame that uses it.
fresh_copy
printf '\nimport { AppShell } from "../shell/AppShell";\nvoid AppShell;\n' >>"$work/src/widgets/cn.ts"
expect_failure "widgets -> shell" 'widgets/cn.ts:[0-9]* imports "../shell/AppShell"'

# Only a type, spread over lines, a re-export in single quotes, or loaded on demand:
# each still ties the folders together.
fresh_copy
printf '\nimport type {\n  Host,\n} from "../api/records";\n' >>"$work/src/i18n/texts.ts"
expect_failure "a type import over lines" 'i18n/texts.ts:[0-9]* imports "../api/records"'
fresh_copy
printf '\nexport { runScan } from '"'"'../stores/app'"'"';\n' >>"$work/src/api/errors.ts"
expect_failure "a re-export" 'api/errors.ts:[0-9]* imports "../stores/app"'
fresh_copy
printf '\nexport const later = () => import("../overview/OverviewPage");\n' >>"$work/src/stores/store.ts"
expect_failure "an import on demand" 'stores/store.ts:[0-9]* imports "../overview/OverviewPage"'

# A longer circle through three page folders.
fresh_copy
printf '\nimport "../setup/wizard";\n' >>"$work/src/agents/labels.ts"
expect_failure "agents -> setup -> agents" 'agents/labels.ts:[0-9]* imports "../setup/wizard"'
fresh_copy
printf '\nimport "../settings/SettingsPage";\n' >>"$work/src/harness/preview.ts"
expect_failure "harness -> settings -> overview -> harness" 'harness/preview.ts:[0-9]* imports "../settings/SettingsPage"'

# Tests may reach into any folder.
fresh_copy
printf '\nimport "../shell/AppShell";\n' >>"$work/src/widgets/widgets.test.tsx"
"$check" "$work/src" >/dev/null

echo "1 passed, 0 failed"
