#pragma once

// The wiring pass: wires the harness folder into Claude Code, Codex and OMP,
// or only reports what it would change. Both modes run the same steps in
// the same order, so the drift a scan shows is exactly what the next
// applying pass does.

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "harness/harness_files.h"

namespace velorin {

// `harness` is the configured folder with "~" already expanded (it need not
// be canonical). Everything that can stop the pass without a change is
// checked first (the folder resolves, no collection folder is blocked, no
// entry's link place is taken by something else, no harness subagent shares
// its name with another subagent of a Codex home, instructions/global.md is
// readable and holds no marker line); then, in
// order: the links of ~/.agents/skills, the block of ~/.claude/CLAUDE.md,
// the links of ~/.claude/skills, the block of ~/.omp/agent/AGENTS.md, and
// per Codex home its AGENTS.md block, its agents links and its config.toml
// settings. The changes in that order (empty: all in step), or the first
// failure's message; what an applying pass did before the failure stays.
// An applying pass keeps what it replaces in a Codex config in `record`, the
// wiring record, when one is named (WireContext::record).
Result<std::vector<WiringChange>, std::string> wire_harness(
    const std::filesystem::path& harness, const std::filesystem::path& home,
    std::span<const std::filesystem::path> codex_homes, bool apply,
    const std::filesystem::path& record = {});

}  // namespace velorin
