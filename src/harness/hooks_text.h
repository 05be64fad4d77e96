#pragma once

// The hooks of an agent's hooks settings as the scan shows them: which
// event each hook runs on, its matcher and what it runs; the phrase for an
// event; and the removal offered for the hooks a tool left behind.
//
// The hooks object: event name -> an array of matcher groups or a single
// group; a group is {"matcher": text, "hooks": [hook, ...]}, and a group
// without a "hooks" array is itself the hook. A hook names what it runs in
// "command", or failing that in "prompt".

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"
#include "records/removal.h"

namespace velorin {

struct HookEntry {
  std::string event;
  std::optional<std::string> matcher;  // the group's matcher when a non-empty text
  std::string command;                 // `hook_command_text` of the hook
  bool operator==(const HookEntry&) const = default;
};

// Every hook of a hooks object, events in the object's order; nothing for
// a value that is not an object.
std::vector<HookEntry> list_hooks(const json::Value& hooks);

// The hook's "command" (or, without one, its "prompt") when that is a text;
// otherwise the canonical JSON text of the whole hook.
std::string hook_command_text(const json::Value& hook);

// "when it stops", "before each tool runs", ... for the agents' known
// events (exact names); "on {}" with any other name in lower-case words
// ("TaskCompleted" -> "task completed"). Translated.
std::string hook_event_phrase(std::string_view event);

// The offer to remove from a hooks file the hooks a tool left behind:
// the file's display text, the match "." + tool name, the tool name.
Removal hook_removal(const std::filesystem::path& hooks_file, std::string_view tool_name);

}  // namespace velorin
