#pragma once

// Removing the hooks one tool left behind from an agent's hooks settings:
// which hooks belong to the tool (its folder name appears in the command as
// a whole path component or word) and the edit of the parsed document.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"

namespace velorin {

// Whether a text names a tool folder: a dot, one ASCII letter, digit, "_" or
// "-", then any number of ASCII letters, digits, "_", "." or "-".
bool is_tool_folder_name(std::string_view match);

// Finds a tool folder name in a hook's command. The command is compared
// with every "\" read as "/" and lower-cased; the name must stand at the
// start of the text or after "/", white space, a quote or "=", and end the
// text or be followed by a character that cannot continue a file name
// (anything but a-z, 0-9, "_", "." and "-").
class ToolMatcher {
 public:
  // `match` must pass `is_tool_folder_name`.
  explicit ToolMatcher(std::string_view match);
  bool matches(std::string_view command) const;

 private:
  std::string needle_;
};

struct RemovedHooks {
  std::size_t count = 0;
  // The event name of each removed hook, in document order.
  std::vector<std::string> events;
};

// Removes every hook whose command the matcher finds from a parsed hooks
// document: {"hooks": {event: [group, ...]}} or, when `bare_allowed`, the
// events map itself. Groups and events left empty go; an emptied "hooks"
// key goes too, its place taken by the document's last key. Everything else
// keeps its place and value.
RemovedHooks remove_tool_hooks(json::Value& document, bool bare_allowed,
                               const ToolMatcher& matcher);

// Gives every object only one member per key, as readers of JSON see it:
// the later value in the place of the first.
void collapse_duplicate_keys(json::Value& value);

}  // namespace velorin
