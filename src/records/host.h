#pragma once

#include <array>
#include <string_view>

#include "base/json/json.h"

namespace velorin {

// The agents the program knows, in their declaration order.
enum class Host { Claude, Codex, Omp };

inline constexpr std::array<Host, 3> kAllHosts = {Host::Claude, Host::Codex, Host::Omp};

// The agent's display name: "Claude Code", "Codex", "OMP".
constexpr std::string_view host_label(Host h) {
  switch (h) {
    case Host::Claude:
      return "Claude Code";
    case Host::Codex:
      return "Codex";
    case Host::Omp:
      return "OMP";
  }
  return "";
}

}  // namespace velorin

namespace velorin::json {
template <>
struct EnumNames<Host> {
  static constexpr std::array<std::string_view, 3> names = {"claude", "codex", "omp"};
};
}  // namespace velorin::json
