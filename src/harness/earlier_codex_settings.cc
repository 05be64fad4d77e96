/*
 * Remembers, per config file, what stood in a Codex config.toml before the wiring changed it, as
 * JSON inside the wiring record. Writing merges new findings into the stored entry so that the
 * first finding for a key wins, and clearing replaces the entry with an empty one instead of
 * removing it. Reading, merging and clearing find the entry by the same normalized path, and the
 * two writers change the record through a callback that returns whether anything changed.
 */
#include "harness/earlier_codex_settings.h"

#include <utility>

#include "base/i18n.h"
#include "base/json/json.h"
#include "base/paths.h"
#include "harness/wiring_record.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSettingsMember = "codexSettings";

// The path is normalized so that different spellings of one config path that normalize alike share
// an entry. Reading and writing must both use this key, or kept values would not be found again.
std::string config_key(const fs::path& config) {
  return normalize_path(config).native();
}

std::string invalid_entry_text(const fs::path& record) {
  return translate("{} is not valid", record);
}

// Strict about types but not about presence: an absent member leaves its default, while one of the
// wrong type rejects the whole entry. Members with other names are ignored, and are gone once the
// entry is encoded again.
std::optional<EarlierCodexSettings> decode_entry(const json::Value& entry) {
  if (!entry.is_object()) return std::nullopt;
  EarlierCodexSettings out;
  if (const json::Value* earlier = entry.find("earlier")) {
    if (!earlier->is_object()) return std::nullopt;
    for (const auto& member : earlier->members()) {
      // Null is kept as a key with no value, which says the key was missing from the config; that
      // differs from a key absent from the map, about which nothing was recorded.
      if (member.value.is_null()) {
        out.values[member.key] = std::nullopt;
      } else if (member.value.is_string()) {
        out.values[member.key] = member.value.text();
      } else {
        return std::nullopt;
      }
    }
  }
  if (const json::Value* added = entry.find("tuiAdded")) {
    if (!added->is_bool()) return std::nullopt;
    out.tui_added = added->as_bool();
  }
  if (const json::Value* ending = entry.find("ending")) {
    if (!ending->is_string()) return std::nullopt;
    out.ending = ending->text();
  }
  if (const json::Value* empty_tui = entry.find("emptyTui")) {
    if (!empty_tui->is_string()) return std::nullopt;
    out.empty_inline_tui = empty_tui->text();
  }
  return out;
}

json::Value encode_entry(const EarlierCodexSettings& settings) {
  json::Value earlier = json::Value::object();
  for (const auto& [key, value] : settings.values) {
    earlier.add(key, value ? json::Value::string(*value) : json::Value::null());
  }
  json::Value entry = json::Value::object();
  entry.add("earlier", std::move(earlier));
  entry.add("tuiAdded", json::Value::boolean(settings.tui_added));
  if (settings.ending) entry.add("ending", json::Value::string(*settings.ending));
  if (settings.empty_inline_tui) {
    entry.add("emptyTui", json::Value::string(*settings.empty_inline_tui));
  }
  return entry;
}

// The entry of `key` in the member's object (an object made of anything
// else), or null.
json::Value* entry_of(json::Value& member, const std::string& key) {
  // This changes the caller's member even when the result is null, so that a new entry can then be
  // added to it.
  if (!member.is_object()) member = json::Value::object();
  json::Value* found = nullptr;
  for (auto& m : member.members()) {
    if (m.key == key) found = &m.value;
  }
  return found;
}

}  // namespace

Result<std::optional<EarlierCodexSettings>, std::string> read_earlier_codex_settings(
    const fs::path& record, const fs::path& config) {
  auto member = read_record_member(record, kSettingsMember);
  if (!member) return Err{member.error()};
  if (member->is_null()) return std::optional<EarlierCodexSettings>();
  if (!member->is_object()) return Err{invalid_entry_text(record)};
  const json::Value* entry = member->find(config_key(config));
  if (entry == nullptr) return std::optional<EarlierCodexSettings>();
  auto decoded = decode_entry(*entry);
  if (!decoded) return Err{invalid_entry_text(record)};
  return decoded;
}

Status<std::string> keep_earlier_codex_settings(const fs::path& record, const fs::path& config,
                                                const EarlierCodexSettings& found) {
  const std::string key = config_key(config);
  return change_record_member(record, kSettingsMember, [&](json::Value& member) {
    // An entry that does not decode is treated like a missing one and is replaced by the new
    // findings, whereas the reader reports it as an error.
    json::Value* entry = entry_of(member, key);
    std::optional<EarlierCodexSettings> kept = entry ? decode_entry(*entry) : std::nullopt;
    EarlierCodexSettings merged = kept ? *kept : found;
    if (kept) {
      // try_emplace leaves a present key alone, even one whose kept value is none. With
      // "personality" kept as none and found as "\"friendly\"", none stays, since the later value
      // may be the wiring's own.
      for (const auto& [name, value] : found.values) merged.values.try_emplace(name, value);
      merged.tui_added = kept->tui_added || found.tui_added;
      if (!merged.ending) merged.ending = found.ending;
      if (!merged.empty_inline_tui) merged.empty_inline_tui = found.empty_inline_tui;
    }
    json::Value encoded = encode_entry(merged);
    // Compares encoded forms, so a pass that finds nothing new reports no change.
    if (kept && json::to_compact(encode_entry(*kept)) == json::to_compact(encoded)) return false;
    if (entry) {
      *entry = std::move(encoded);
    } else {
      member.add(key, std::move(encoded));
    }
    return true;
  });
}

Status<std::string> clear_earlier_codex_settings(const fs::path& record, const fs::path& config) {
  const std::string key = config_key(config);
  return change_record_member(record, kSettingsMember, [&](json::Value& member) {
    json::Value* entry = entry_of(member, key);
    if (entry == nullptr) return false;
    // The emptied entry has no earlier values and tuiAdded false. It still decodes, so the reader
    // returns a present but empty result, and a later keep fills it from its own findings.
    const json::Value cleared = encode_entry(EarlierCodexSettings{});
    if (json::to_compact(*entry) == json::to_compact(cleared)) return false;
    *entry = cleared;
    return true;
  });
}

}  // namespace velorin
