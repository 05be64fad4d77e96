#pragma once

// One entry an agent loads: an instruction file or a block of one, a skill,
// a subagent, a hook, an MCP server, a setting, a rule file, an extension.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"
#include "records/host.h"
#include "records/removal.h"

namespace velorin {

enum class ItemKind {
  Instructions,
  InstructionBlock,
  Skill,
  Subagent,
  Hook,
  Mcp,
  Setting,
  Rule,
  Extension,
};

// Who put the entry there: the program itself, the project, another tool
// (named by the item's owner label when known), or nobody we can tell.
enum class Owner { Velorin, Project, ThirdParty, Unknown };

}  // namespace velorin

namespace velorin::json {
template <>
struct EnumNames<ItemKind> {
  static constexpr std::array<std::string_view, 9> names = {
      "instructions", "instructionBlock", "skill", "subagent", "hook",
      "mcp",          "setting",          "rule",  "extension"};
};
template <>
struct EnumNames<Owner> {
  static constexpr std::array<std::string_view, 4> names = {"velorin", "project", "thirdParty",
                                                            "unknown"};
};
}  // namespace velorin::json

namespace velorin {

// Texts that name files (path, link target) are valid UTF-8: whoever builds
// the item passes names read from the file system through lossy_utf8.
struct Item {
  std::string id{};
  ItemKind kind = ItemKind::Instructions;
  std::string name{};
  std::string path{};
  std::optional<std::string> link_target{};
  Owner owner = Owner::Unknown;
  std::optional<std::string> owner_label{};
  std::optional<std::string> description{};
  std::vector<Host> visible_to{};
  std::vector<std::string> finding_ids{};
  std::optional<Removal> removal{};
  bool operator==(const Item&) const = default;
};

// Every key always, absent values as null.
void write(json::Writer& w, const Item& item);

}  // namespace velorin
