/*
 * Recognises hook commands that mention a tool's folder and deletes them from a parsed JSON
 * document in place. The matcher lower-cases its needle once, then normalises each command and
 * checks the characters on both sides of a hit. The removal walks events, groups and hooks, and
 * drops a container only when its own deletions emptied it. It edits the last "hooks" key of an
 * object, so callers collapse duplicate keys first to leave a single one.
 */
#include "removal/hooks_edit.h"

#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <utility>

#include "base/text.h"
#include "harness/hooks_text.h"

namespace velorin {

namespace {

bool ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Characters that may continue a file name after the tool folder's name.
bool continues_name(char c) {
  // Upper case is absent because the text is lower-cased before this test. After ".tempest", the
  // "-" of ".tempest-old" continues the name, while the "/" of ".tempest/run" ends it.
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
}

// Whether the character that ends right before `end` lets a tool folder
// name start after it.
bool may_precede(std::string_view text, std::size_t end) {
  // Needs end >= 1; the caller handles a hit at the start of the text itself.
  const char c = text[end - 1];
  if (c == '/' || c == '"' || c == '\'' || c == '=') return true;
  // The whole character before `end`, however many bytes it has.
  std::size_t start = end - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  // Stepping back over UTF-8 continuation bytes gives trim_unicode a whole character; a wide space
  // such as U+3000 takes three bytes and its last byte alone would mean nothing.
  const std::string_view ch = text.substr(start, end - start);
  return trim_unicode(ch).empty();
}

}  // namespace

bool is_tool_folder_name(std::string_view match) {
  // A lone "." fails on size, and ".." or "./" on the second character; ".a" is the shortest form
  // that passes.
  if (match.size() < 2 || match[0] != '.') return false;
  const char first = match[1];
  if (!ascii_alnum(first) && first != '_' && first != '-') return false;
  return std::all_of(match.begin() + 2, match.end(),
                     [](char c) { return ascii_alnum(c) || c == '_' || c == '.' || c == '-'; });
}

ToolMatcher::ToolMatcher(std::string_view match) : needle_(match) {
  // ASCII lower-casing is enough, as is_tool_folder_name admits no other letters.
  for (char& c : needle_) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

bool ToolMatcher::matches(std::string_view command) const {
  std::string raw(command);
  std::replace(raw.begin(), raw.end(), '\\', '/');
  const std::string text = lower_unicode(raw);
  // A refused hit does not end the search. In "my.tempest ~/.tempest/run" the first hit follows
  // "y" and is skipped; the second stands between slashes and matches.
  for (std::size_t at = text.find(needle_); at != std::string::npos;
       at = text.find(needle_, at + 1)) {
    if (at != 0 && !may_precede(text, at)) continue;
    const std::size_t after = at + needle_.size();
    if (after < text.size() && continues_name(text[after])) continue;
    return true;
  }
  return false;
}

RemovedHooks remove_tool_hooks(json::Value& document, bool bare_allowed,
                               const ToolMatcher& matcher) {
  RemovedHooks removed;
  if (!document.is_object()) return removed;

  json::Value* events = nullptr;
  std::size_t hooks_index = 0;
  bool from_key = false;
  {
    auto& members = document.members();
    // Searched from the back, so that the last of several "hooks" keys is the one edited.
    for (std::size_t i = members.size(); i-- > 0;) {
      if (members[i].key == "hooks") {
        hooks_index = i;
        from_key = true;
        break;
      }
    }
    if (from_key) {
      // A "hooks" key of another type ends the work, even when a bare events map would be allowed.
      if (!members[hooks_index].value.is_object()) return removed;
      events = &members[hooks_index].value;
    } else if (bare_allowed) {
      events = &document;
    } else {
      return removed;
    }
  }

  auto& event_members = events->members();
  for (auto event = event_members.begin(); event != event_members.end();) {
    json::Value& groups = event->value;
    // Events that are not arrays or were empty from the start stay as they are.
    if (!groups.is_array() || groups.items().empty()) {
      ++event;
      continue;
    }
    auto& items = groups.items();
    for (auto group = items.begin(); group != items.end();) {
      const json::Value* inner = group->is_object() ? group->find("hooks") : nullptr;
      if (inner != nullptr && inner->is_array()) {
        // The group's own "hooks" array: the last member of that name.
        json::Value* hooks = nullptr;
        auto& group_members = group->members();
        for (auto m = group_members.rbegin(); m != group_members.rend(); ++m) {
          if (m->key == "hooks") {
            hooks = &m->value;
            break;
          }
        }
        auto& list = hooks->items();
        // Remembered so that a group whose list was already empty survives; one with two matching
        // hooks loses both and then goes itself.
        const bool was_empty = list.empty();
        for (auto hook = list.begin(); hook != list.end();) {
          if (matcher.matches(hook_command_text(*hook))) {
            ++removed.count;
            removed.events.push_back(event->key);
            hook = list.erase(hook);
          } else {
            ++hook;
          }
        }
        if (!was_empty && list.empty()) {
          group = items.erase(group);
        } else {
          ++group;
        }
      } else if (matcher.matches(hook_command_text(*group))) {
        ++removed.count;
        removed.events.push_back(event->key);
        group = items.erase(group);
      } else {
        ++group;
      }
    }
    if (items.empty()) {
      event = event_members.erase(event);
    } else {
      ++event;
    }
  }

  if (removed.count > 0 && from_key && event_members.empty()) {
    // The emptied "hooks" key goes; the document's last key takes its place.
    auto& members = document.members();
    // Moving the last member into the gap changes the order: the keys hooks, a, b become b, a. The
    // test avoids moving a member onto itself.
    if (hooks_index + 1 != members.size()) members[hooks_index] = std::move(members.back());
    members.pop_back();
  }
  return removed;
}

void collapse_duplicate_keys(json::Value& value) {
  if (value.is_array()) {
    for (auto& item : value.items()) collapse_duplicate_keys(item);
    return;
  }
  if (!value.is_object()) return;
  auto& members = value.members();
  std::unordered_map<std::string, std::size_t> first;
  std::vector<json::Member> kept;
  kept.reserve(members.size());
  for (auto& m : members) {
    // The map holds each key's index in `kept`, so {"a":1,"b":2,"a":3} becomes {"a":3,"b":2}.
    auto [it, inserted] = first.emplace(m.key, kept.size());
    if (inserted) {
      kept.push_back(std::move(m));
    } else {
      kept[it->second].value = std::move(m.value);
    }
  }
  // Recursing after the merge spares the walk through values that were replaced.
  for (auto& m : kept) collapse_duplicate_keys(m.value);
  members = std::move(kept);
}

}  // namespace velorin
