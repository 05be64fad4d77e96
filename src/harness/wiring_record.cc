#include "harness/wiring_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "base/i18n.h"
#include "base/json/json.h"
#include "base/os_error.h"
#include "base/paths.h"
#include "base/text.h"
#include "harness/wiring_links.h"
#include "platform/checked_folder.h"
#include "platform/file_kind.h"
#include "platform/file_read.h"
#include "platform/record_file.h"

namespace velorin {

namespace fs = std::filesystem;

namespace {

// The record lists a few dozen paths; anything much larger is not ours.
constexpr std::uint64_t kRecordLimit = 1 << 20;
// A file the wiring made holds only what it wrote; one left with this much
// is the user's whatever it holds.
constexpr std::uint64_t kEmptyFileLimit = 4096;

bool same_entry(const fs::path& a, const fs::path& b) {
  return normalize_path(a).native() == normalize_path(b).native();
}

bool listed(std::span<const fs::path> paths, const fs::path& path) {
  return std::any_of(paths.begin(), paths.end(),
                     [&](const fs::path& p) { return same_entry(p, path); });
}

// A recorded path, with the folder holding it as it resolved when the
// wiring made it (none in records written before that was kept).
struct CreatedEntry {
  fs::path path;
  std::optional<fs::path> resolved_parent;
  bool operator==(const CreatedEntry&) const = default;
};

bool listed(std::span<const CreatedEntry> entries, const fs::path& path) {
  return std::any_of(entries.begin(), entries.end(),
                     [&](const CreatedEntry& e) { return same_entry(e.path, path); });
}

bool blank(std::string_view bytes) {
  return bytes.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

std::string encode_record(std::span<const CreatedEntry> entries,
                          std::span<const json::Member> others = {}) {
  json::Value list = json::Value::array();
  json::Value parents = json::Value::object();
  for (const auto& entry : entries) {
    list.push(json::Value::string(entry.path.native()));
    if (entry.resolved_parent) {
      parents.add(entry.path.native(), json::Value::string(entry.resolved_parent->native()));
    }
  }
  json::Value record = json::Value::object();
  record.add("created", std::move(list));
  record.add("resolvedParents", std::move(parents));
  for (const auto& member : others) record.add(member.key, member.value);
  return json::to_pretty(record) + "\n";
}

bool absolute_path_text(const json::Value& value) {
  return value.is_string() && !value.text().empty() && value.text().front() == '/' &&
         value.text().find('\0') == std::string::npos;
}

std::string invalid_record_text(const fs::path& record) {
  return translate("{} is not valid", record);
}

// Whether the entry `name` of the held folder holds nothing: an empty
// folder is judged by its removal, which fails on any entry.
enum class Emptiness { Empty, Filled, Missing };

Emptiness file_emptiness(const CheckedFolder& folder, std::string_view name,
                         const struct stat& st) {
  if (static_cast<std::uint64_t>(st.st_size) > kEmptyFileLimit) return Emptiness::Filled;
  auto content = folder.read_file(name, kEmptyFileLimit);
  if (!content) return content.error().not_found() ? Emptiness::Missing : Emptiness::Filled;
  return blank(content->bytes) ? Emptiness::Empty : Emptiness::Filled;
}

// The folder holding `path` as it resolves now, when that is where it
// resolved when the wiring made `path`; otherwise none.
std::optional<fs::path> parent_as_when_made(const CreatedEntry& entry) {
  if (!entry.resolved_parent) return std::nullopt;
  std::error_code ec;
  fs::path now = fs::canonical(entry.path.parent_path(), ec);
  if (ec || now.native() != entry.resolved_parent->native()) return std::nullopt;
  return now;
}

// Removes the entry at `rest` (a path relative to the home folder) when it
// holds nothing; true when it was removed. Where the folder holding it
// resolves as it did when the wiring made it (a ~/.claude kept in a
// dotfiles folder and linked in place before the wiring), that folder is
// opened as resolved. Otherwise the way there is opened from the home
// folder's descriptor one folder at a time, never through a link: a
// folder the user replaced with a link since the wiring leads somewhere
// the wiring made nothing.
Result<bool, std::string> remove_when_empty(const CheckedFolder& home, const CreatedEntry& entry,
                                            const fs::path& rest) {
  const fs::path& path = entry.path;
  std::optional<CheckedFolder> held;
  const CheckedFolder* folder = &home;
  if (const auto resolved = parent_as_when_made(entry)) {
    auto opened = CheckedFolder::open(*resolved);
    if (!opened) return false;
    held.emplace(std::move(*opened));
    folder = &*held;
  } else {
    for (const auto& part : rest.parent_path()) {
      auto next = folder->open_subfolder(part.native());
      if (!next) return false;
      held.emplace(std::move(*next));
      folder = &*held;
    }
  }
  const std::string name = rest.filename().native();
  const auto st = folder->entry_status(name);
  if (!st) return false;
  if (S_ISDIR(st->st_mode)) {
    if (::unlinkat(folder->fd(), name.c_str(), AT_REMOVEDIR) == 0) return true;
    if (errno == ENOTEMPTY || errno == EEXIST || errno == ENOENT) return false;
    return Err{file_error(FileOperation::Remove, path, os_error_text(errno))};
  }
  if (!S_ISREG(st->st_mode) || file_emptiness(*folder, name, *st) != Emptiness::Empty) {
    return false;
  }
  if (auto removed = folder->remove_entry(name); !removed) {
    if (removed.error().code == ENOENT) return false;
    return Err{file_error(FileOperation::Remove, path, removed.error().message())};
  }
  return true;
}

// A record's content: the recorded entries, and the members beside them
// (the Codex homes the wiring reached, the earlier Codex settings), which
// every change of the entries keeps as they are.
struct DecodedRecord {
  std::vector<CreatedEntry> entries;
  std::vector<json::Member> others;
};

// The record in `bytes` (a record's content), read in one parse, or why
// its entries are not a list of paths. The resolved parents are optional:
// older records have none.
Result<DecodedRecord, std::string> decode_whole_record(
    const fs::path& record, const Result<std::string, FileReadError>& bytes) {
  if (!bytes) {
    if (bytes.error().not_found()) return DecodedRecord{};
    return Err{translate("cannot read {}: {}", record, bytes.error().message())};
  }
  auto parsed = json::parse(*bytes);
  if (!parsed || !parsed->is_object()) return Err{invalid_record_text(record)};
  const json::Value* created = parsed->find("created");
  if (created == nullptr || !created->is_array()) return Err{invalid_record_text(record)};
  const json::Value* parents = parsed->find("resolvedParents");
  if (parents != nullptr && !parents->is_object()) return Err{invalid_record_text(record)};
  DecodedRecord decoded;
  std::vector<CreatedEntry>& entries = decoded.entries;
  for (const auto& item : created->items()) {
    if (!absolute_path_text(item)) return Err{invalid_record_text(record)};
    entries.push_back({fs::path(item.text()), std::nullopt});
  }
  if (parents != nullptr) {
    std::unordered_map<std::string_view, std::string_view> parent_of;
    for (const auto& member : parents->members()) {
      if (!absolute_path_text(member.value)) return Err{invalid_record_text(record)};
      parent_of[member.key] = member.value.text();
    }
    for (auto& entry : entries) {
      if (auto found = parent_of.find(entry.path.native()); found != parent_of.end()) {
        entry.resolved_parent = fs::path(found->second);
      }
    }
  }
  for (auto& member : parsed->members()) {
    if (member.key != "created" && member.key != "resolvedParents") {
      decoded.others.push_back(std::move(member));
    }
  }
  return decoded;
}

// The recorded entries alone.
Result<std::vector<CreatedEntry>, std::string> decode_record(
    const fs::path& record, const Result<std::string, FileReadError>& bytes) {
  auto decoded = decode_whole_record(record, bytes);
  if (!decoded) return Err{decoded.error()};
  return std::move(decoded->entries);
}

std::vector<fs::path> paths_of(std::span<const CreatedEntry> entries) {
  std::vector<fs::path> paths;
  for (const auto& entry : entries) paths.push_back(entry.path);
  return paths;
}

// Keeps the recorded paths that still exist (and adds `added`, each with
// the folder holding it as it resolves now), written under the record's
// lock against its current content, and only when that changes it. The
// record is bookkeeping: one that cannot be used counts as empty and is
// written anew, so that it never keeps a pass from noting what it made.
Status<std::string> update_record(const fs::path& record, std::span<const fs::path> added) {
  auto update = RecordFileChange::begin(record);
  if (!update) return Err{translate("cannot write {}: {}", record, update.error().message())};
  const auto bytes = update->read(kRecordLimit);
  auto decoded = decode_whole_record(record, bytes);
  const bool usable = decoded.ok();
  const std::vector<json::Member> others =
      usable ? std::move(decoded->others) : std::vector<json::Member>{};
  const std::vector<CreatedEntry> recorded =
      usable ? std::move(decoded->entries) : std::vector<CreatedEntry>{};
  std::vector<CreatedEntry> updated;
  for (const auto& entry : recorded) {
    if (exists_not_following_links(entry.path)) updated.push_back(entry);
  }
  for (const auto& path : added) {
    if (listed(updated, path)) continue;
    std::error_code ec;
    fs::path parent = fs::canonical(path.parent_path(), ec);
    updated.push_back({path, ec ? std::nullopt : std::optional<fs::path>(std::move(parent))});
  }
  if (usable && updated == recorded) return {};
  if (auto written = update->write(encode_record(updated, others)); !written) {
    return Err{translate("cannot write {}: {}", record, written.error())};
  }
  return {};
}

}  // namespace

std::vector<fs::path> wiring_creatable_paths(const fs::path& home,
                                             std::span<const fs::path> codex_homes) {
  std::vector<fs::path> targets{home / ".agents" / "skills", home / ".claude" / "skills"};
  for (const auto& file : instruction_file_targets(home, codex_homes)) targets.push_back(file);
  for (const auto& codex_home : codex_homes) {
    targets.push_back(codex_home / "agents");
    targets.push_back(codex_home / "config.toml");
  }
  const fs::path base = normalize_path(home);
  std::vector<fs::path> paths;
  for (const auto& target : targets) {
    auto rest = strip_path_prefix(normalize_path(target), base);
    if (!rest || rest->empty()) continue;
    fs::path path = base;
    for (const auto& part : *rest) {
      path /= part;
      if (!listed(paths, path)) paths.push_back(path);
    }
  }
  return paths;
}

std::vector<fs::path> existing_paths(std::span<const fs::path> paths) {
  std::vector<fs::path> found;
  for (const auto& path : paths) {
    if (exists_not_following_links(path)) found.push_back(path);
  }
  return found;
}

Result<std::vector<fs::path>, std::string> read_wiring_record(const fs::path& record) {
  auto entries = decode_record(record, read_regular_file(record, kRecordLimit));
  if (!entries) return Err{entries.error()};
  return paths_of(*entries);
}

Status<std::string> note_created_paths(const fs::path& record, std::span<const fs::path> creatable,
                                       std::span<const fs::path> before) {
  std::vector<fs::path> added;
  for (const auto& path : existing_paths(creatable)) {
    if (!listed(before, path)) added.push_back(path);
  }
  // Most passes create nothing and find every recorded path in place: the
  // record is then left alone, unlocked.
  if (added.empty()) {
    auto recorded = read_wiring_record(record);
    if (recorded && existing_paths(*recorded).size() == recorded->size()) return {};
  }
  return update_record(record, added);
}

Result<std::vector<fs::path>, std::string> remove_created_paths(
    const fs::path& record, const fs::path& home, std::span<const fs::path> creatable) {
  auto recorded = decode_record(record, read_regular_file(record, kRecordLimit));
  if (!recorded) return Err{recorded.error()};
  if (recorded->empty()) return std::vector<fs::path>{};
  const fs::path base = normalize_path(home);
  // What lies below home, each as its entry and the part of it below home.
  std::vector<std::pair<CreatedEntry, fs::path>> candidates;
  for (const auto& entry : *recorded) {
    auto rest = strip_path_prefix(normalize_path(entry.path), base);
    if (rest && !rest->empty() && listed(creatable, entry.path)) {
      candidates.emplace_back(CreatedEntry{normalize_path(entry.path), entry.resolved_parent},
                              *rest);
    }
  }
  // What a folder holds goes before the folder.
  std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
    return std::distance(a.second.begin(), a.second.end()) >
           std::distance(b.second.begin(), b.second.end());
  });
  std::vector<fs::path> removed;
  // The home folder is resolved once (a home reached through a link is the
  // user's own); everything below it is reached from its descriptor.
  std::error_code ec;
  const fs::path resolved_home = fs::canonical(home, ec);
  std::optional<CheckedFolder> held_home;
  if (!ec) {
    if (auto opened = CheckedFolder::open(resolved_home)) held_home.emplace(std::move(*opened));
  }
  if (held_home) {
    for (const auto& [entry, rest] : candidates) {
      auto gone = remove_when_empty(*held_home, entry, rest);
      if (!gone) return Err{gone.error()};
      if (*gone) removed.push_back(entry.path);
    }
  }
  if (auto kept = update_record(record, {}); !kept) return Err{kept.error()};
  return removed;
}

Result<json::Value, std::string> read_record_member(const fs::path& record, std::string_view key) {
  auto bytes = read_regular_file(record, kRecordLimit);
  if (!bytes) {
    if (bytes.error().not_found()) return json::Value::null();
    return Err{translate("cannot read {}: {}", record, bytes.error().message())};
  }
  auto parsed = json::parse(*bytes);
  if (!parsed || !parsed->is_object()) return Err{invalid_record_text(record)};
  const json::Value* member = parsed->find(key);
  return member ? *member : json::Value::null();
}

Status<std::string> change_record_member(const fs::path& record, std::string_view key,
                                         const std::function<bool(json::Value&)>& change) {
  auto update = RecordFileChange::begin(record);
  if (!update) return Err{translate("cannot write {}: {}", record, update.error().message())};
  const auto bytes = update->read(kRecordLimit);
  auto decoded = decode_whole_record(record, bytes);
  std::vector<CreatedEntry> entries;
  std::vector<json::Member> others;
  if (decoded) {
    entries = std::move(decoded->entries);
    others = std::move(decoded->others);
  }
  json::Value member = json::Value::null();
  auto at = std::find_if(others.begin(), others.end(),
                         [&](const json::Member& m) { return m.key == key; });
  if (at != others.end()) member = at->value;
  if (!change(member)) return {};
  if (at != others.end()) others.erase(at);
  if (!member.is_null()) {
    json::Member kept;
    kept.key = std::string(key);
    kept.value = std::move(member);
    others.push_back(std::move(kept));
  }
  if (auto written = update->write(encode_record(entries, others)); !written) {
    return Err{translate("cannot write {}: {}", record, written.error())};
  }
  return {};
}

}  // namespace velorin
