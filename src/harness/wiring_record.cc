#include "harness/wiring_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>

#include "base/i18n.h"
#include "base/json/json.h"
#include "base/os_error.h"
#include "base/paths.h"
#include "base/text.h"
#include "harness/wiring_links.h"
#include "platform/atomic_write.h"
#include "platform/checked_folder.h"
#include "platform/file_kind.h"
#include "platform/file_lock.h"
#include "platform/file_read.h"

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

bool blank(std::string_view bytes) {
  return bytes.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

std::string encode_record(std::span<const fs::path> paths) {
  json::Value list = json::Value::array();
  for (const auto& path : paths) list.push(json::Value::string(path.native()));
  json::Value record = json::Value::object();
  record.add("created", std::move(list));
  return json::to_pretty(record) + "\n";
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

// Removes `path` when it holds nothing; true when it was removed.
Result<bool, std::string> remove_when_empty(const fs::path& path) {
  std::error_code ec;
  const fs::path parent = fs::canonical(path.parent_path(), ec);
  if (ec) return false;
  auto folder = CheckedFolder::open(parent);
  if (!folder) return false;
  const std::string name = path.filename().native();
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

// Keeps the recorded paths that still exist (and adds `added`), written
// under the record's lock against its current content, and only when that
// changes it.
Status<std::string> update_record(const fs::path& record, std::span<const fs::path> added) {
  auto lock = lock_file_for_update(record);
  if (!lock) return Err{translate("cannot write {}: {}", record, lock.error())};
  auto recorded = read_wiring_record(record);
  if (!recorded) return Err{recorded.error()};
  std::vector<fs::path> updated;
  for (const auto& path : *recorded) {
    if (exists_not_following_links(path)) updated.push_back(path);
  }
  for (const auto& path : added) {
    if (!listed(updated, path)) updated.push_back(path);
  }
  if (updated == *recorded) return {};
  if (auto written = write_atomically(record, encode_record(updated)); !written) {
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
  auto bytes = read_regular_file(record, kRecordLimit);
  if (!bytes) {
    if (bytes.error().not_found()) return std::vector<fs::path>{};
    return Err{translate("cannot read {}: {}", record, bytes.error().message())};
  }
  auto parsed = json::parse(*bytes);
  if (!parsed || !parsed->is_object()) return Err{invalid_record_text(record)};
  const json::Value* created = parsed->find("created");
  if (created == nullptr || !created->is_array()) return Err{invalid_record_text(record)};
  std::vector<fs::path> paths;
  for (const auto& item : created->items()) {
    if (!item.is_string() || item.text().empty() || item.text().front() != '/' ||
        item.text().find('\0') != std::string::npos) {
      return Err{invalid_record_text(record)};
    }
    paths.emplace_back(item.text());
  }
  return paths;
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
    if (!recorded) return Err{recorded.error()};
    if (existing_paths(*recorded).size() == recorded->size()) return {};
  }
  return update_record(record, added);
}

Result<std::vector<fs::path>, std::string> remove_created_paths(
    const fs::path& record, const fs::path& home, std::span<const fs::path> creatable) {
  auto recorded = read_wiring_record(record);
  if (!recorded) return Err{recorded.error()};
  if (recorded->empty()) return std::vector<fs::path>{};
  const fs::path base = normalize_path(home);
  std::vector<fs::path> candidates;
  for (const auto& path : *recorded) {
    auto rest = strip_path_prefix(normalize_path(path), base);
    if (rest && !rest->empty() && listed(creatable, path)) {
      candidates.push_back(normalize_path(path));
    }
  }
  // What a folder holds goes before the folder.
  std::stable_sort(candidates.begin(), candidates.end(), [](const fs::path& a, const fs::path& b) {
    return std::distance(a.begin(), a.end()) > std::distance(b.begin(), b.end());
  });
  std::vector<fs::path> removed;
  for (const auto& path : candidates) {
    auto gone = remove_when_empty(path);
    if (!gone) return Err{gone.error()};
    if (*gone) removed.push_back(path);
  }
  if (auto kept = update_record(record, {}); !kept) return Err{kept.error()};
  return removed;
}

}  // namespace velorin
