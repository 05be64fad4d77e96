#pragma once

#include <span>
#include <string>

#include "records/host.h"

namespace velorin {

// The agents' display names in the given order as one list text: "Codex",
// "Claude Code and OMP", "Claude Code, Codex and OMP" (translated joiner).
std::string join_agent_names(std::span<const Host> hosts);

}  // namespace velorin
