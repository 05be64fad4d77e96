/*
 * Flattens a JSON object of hooks into a list of entries and words event names for display.
 * list_hooks walks the events, add_group the groups under each, and hook_command_text gives the
 * text of each hook, falling back to canonical JSON so that an unfamiliar shape is still shown.
 * Event names stay raw in the entries; hook_event_phrase words them separately, from a fixed table
 * or else from the name itself.
 */
#include "harness/hooks_text.h"

#include <glib.h>

#include <array>
#include <utility>

#include "base/i18n.h"
#include "base/paths.h"
#include "base/text.h"
#include "harness/canonical_json.h"

namespace velorin {
namespace {

struct EventPhrase {
  std::string_view event;
  std::string_view phrase;
};

constexpr std::array<EventPhrase, 12> kEventPhrases = {{
    {"Stop", "when it stops"},
    {"StopFailure", "when it stops after an error"},
    {"PreToolUse", "before each tool runs"},
    {"PostToolUse", "after each tool runs"},
    {"UserPromptSubmit", "when you send a prompt"},
    {"PreCompact", "before it compacts the conversation"},
    {"PermissionRequest", "when it asks for permission"},
    {"Notification", "when it sends a notification"},
    {"SessionStart", "when a session starts"},
    {"SessionEnd", "when a session ends"},
    {"SubagentStart", "when a subagent starts"},
    {"SubagentStop", "when a subagent stops"},
}};

// A group with matcher `Bash` and two hooks gives two entries, both carrying `Bash`. An empty or
// non-string matcher counts as none, and an empty hooks list adds nothing.
void add_group(std::vector<HookEntry>& out, const std::string& event, const json::Value& group) {
  std::optional<std::string> matcher;
  const json::Value* hooks = nullptr;
  if (group.is_object()) {
    if (const json::Value* m = group.find("matcher"); m && m->is_string() && !m->text().empty()) {
      matcher = m->text();
    }
    if (const json::Value* h = group.find("hooks"); h && h->is_array()) hooks = h;
  }
  // Without a hooks list the group itself is taken as the hook, so a bare `{"command": "a"}` still
  // gives an entry.
  if (!hooks) {
    out.push_back(HookEntry{event, matcher, hook_command_text(group)});
    return;
  }
  for (const json::Value& hook : hooks->items()) {
    out.push_back(HookEntry{event, matcher, hook_command_text(hook)});
  }
}

// "TaskCompleted" -> "task completed", "pre_merge-check" -> "pre merge
// check", "MCPServerReady" -> "mcpserver ready".
std::string event_words(std::string_view name) {
  // The GLib UTF-8 functions below need valid input; malformed bytes could carry the pointer past
  // the end.
  std::string valid = lossy_utf8(name);
  std::string words;
  bool after_lower_or_digit = false;
  const char* end = valid.data() + valid.size();
  for (const char* p = valid.data(); p < end; p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    if (c == ' ' || c == '-' || c == '_') {
      if (!words.empty() && words.back() != ' ') words += ' ';
      after_lower_or_digit = false;
      continue;
    }
    // The flag is set only after a character was appended, so testing it first keeps back() off an
    // empty string.
    if (g_unichar_isupper(c) && after_lower_or_digit && words.back() != ' ') words += ' ';
    const char* next = g_utf8_next_char(p);
    words += lower_unicode(std::string_view(p, static_cast<std::size_t>(next - p)));
    after_lower_or_digit = g_unichar_islower(c) || g_unichar_isdigit(c);
  }
  return std::string(trim_unicode(words));
}

}  // namespace

std::vector<HookEntry> list_hooks(const json::Value& hooks) {
  std::vector<HookEntry> out;
  if (!hooks.is_object()) return out;
  for (const json::Member& member : hooks.members()) {
    if (member.value.is_array()) {
      for (const json::Value& group : member.value.items()) add_group(out, member.key, group);
    } else {
      // A value that is not a list is handled as a single group.
      add_group(out, member.key, member.value);
    }
  }
  return out;
}

std::string hook_command_text(const json::Value& hook) {
  const json::Value* deciding = nullptr;
  if (hook.is_object()) {
    deciding = hook.find("command");
    // `prompt` counts only when `command` is absent: a `command` that is not a string leads to the
    // JSON text even if a prompt is there.
    if (!deciding) deciding = hook.find("prompt");
  }
  if (deciding && deciding->is_string()) return deciding->text();
  return canonical_json_text(hook);
}

std::string hook_event_phrase(std::string_view event) {
  for (const EventPhrase& known : kEventPhrases) {
    if (known.event == event) return translate(known.phrase);
  }
  return translate("on {}", event_words(event));
}

Removal hook_removal(const std::filesystem::path& hooks_file, std::string_view tool_name) {
  return Removal::hooks(path_text(hooks_file), "." + std::string(tool_name),
                        std::string(tool_name));
}

}  // namespace velorin
