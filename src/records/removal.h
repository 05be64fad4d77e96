#pragma once

// The removal a finding or an item offers, as the front end sends it back to
// plan or carry it out, and the plan shown before it runs.

#include <array>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json/json.h"
#include "base/result.h"

namespace velorin {

enum class RemovalKind { Trash, Hooks, Block };

}  // namespace velorin

namespace velorin::json {
template <>
struct EnumNames<RemovalKind> {
  static constexpr std::array<std::string_view, 3> names = {"trash", "hooks", "block"};
};
}  // namespace velorin::json

namespace velorin {

// Every field is a text. Two removals are the same removal only when their
// kinds match and every field is equal byte for byte (case and trailing
// blanks count): the removal check accepts only what a scan offered.
struct Removal {
  // Move the file, folder or link at `path` to the Trash.
  struct Trash {
    std::string path;
    bool operator==(const Trash&) const = default;
  };
  // Remove from the hooks file `file` every hook whose command names the
  // tool folder `match`; `label` is the tool's name for the texts.
  struct Hooks {
    std::string file;
    std::string match;
    std::string label;
    bool operator==(const Hooks&) const = default;
  };
  // Remove from the instruction file `file` the section whose start marker
  // carries `label` and `name`.
  struct Block {
    std::string file;
    std::string label;
    std::string name;
    bool operator==(const Block&) const = default;
  };

  std::variant<Trash, Hooks, Block> value;

  static Removal trash(std::string path) { return {Trash{std::move(path)}}; }
  static Removal hooks(std::string file, std::string match, std::string label) {
    return {Hooks{std::move(file), std::move(match), std::move(label)}};
  }
  static Removal block(std::string file, std::string label, std::string name) {
    return {Block{std::move(file), std::move(label), std::move(name)}};
  }

  RemovalKind kind() const { return static_cast<RemovalKind>(value.index()); }
  bool operator==(const Removal&) const = default;
};

// What is shown before a removal runs: the requested removal, one summary
// line, each consequence in plain words and how to undo it.
struct RemovalPlan {
  Removal removal{};
  std::string summary{};
  std::vector<std::string> changes{};
  std::string recovery{};
  bool operator==(const RemovalPlan&) const = default;
};

// {"kind": ..., then the kind's fields in order}.
void write(json::Writer& w, const Removal& r);
void write(json::Writer& w, const RemovalPlan& p);

// The reply of plan_removal, compact.
std::string serialize_removal_plan(const RemovalPlan& plan);

// Reads a removal from an object tagged by "kind" or from an array whose
// first element is the kind and whose further elements are the fields in
// order. Keys a kind does not have are ignored.
json::Outcome decode(const json::Value& v, Removal& out, const json::Context& ctx);

// The removal argument of a command; the error is the decoder's message.
Result<Removal, std::string> deserialize_removal(const json::Value& v);

}  // namespace velorin
