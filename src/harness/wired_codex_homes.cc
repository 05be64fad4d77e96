/*
 * Keeps a list of absolute Codex home paths in one member of the wiring record and turns it back
 * into the homes a clean-up has to visit. note_wired_codex_homes appends homes that are new, and
 * codex_homes_to_clean puts the recorded homes after those it was given. Both read the member
 * through recorded_homes, which drops malformed entries, and compare homes with `among`, so a home
 * already present under another spelling is not added again.
 */
#include "harness/wired_codex_homes.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include "base/i18n.h"
#include "base/json/json.h"
#include "base/os_error.h"
#include "base/paths.h"
#include "harness/wiring_record.h"
#include "platform/file_kind.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHomesMember = "codexHomes";

// Two names of one home: as written, or as they resolve.
bool same_home(const fs::path& a, const fs::path& b) {
  // The comparison of normalised paths comes first because it also works for homes that no longer
  // exist. Resolving needs both to exist; it catches /a/codex being a symbolic link to /b/codex.
  if (normalize_path(a) == normalize_path(b)) return true;
  std::error_code ea;
  std::error_code eb;
  const fs::path ra = fs::canonical(a, ea);
  const fs::path rb = fs::canonical(b, eb);
  return !ea && !eb && ra == rb;
}

bool among(std::span<const fs::path> homes, const fs::path& home) {
  return std::any_of(homes.begin(), homes.end(),
                     [&](const fs::path& h) { return same_home(h, home); });
}

std::vector<fs::path> recorded_homes(const json::Value& member) {
  std::vector<fs::path> homes;
  if (!member.is_array()) return homes;
  for (const auto& item : member.items()) {
    // A relative path would depend on the working folder of the process reading it, and a NUL
    // would cut the path short in system calls: "/a\0b" would open "/a".
    if (item.is_string() && !item.text().empty() && item.text().front() == '/' &&
        item.text().find('\0') == std::string::npos) {
      homes.emplace_back(item.text());
    }
  }
  return homes;
}

// Why a recorded home cannot be reached; none when it can, or is gone.
std::optional<std::string> unreachable_because(const fs::path& home, bool& gone) {
  // Two levels of result: an error means the home is there but blocked, an empty value means it is
  // gone. `gone` is left as it was on an error.
  auto folder = openable_folder_following_links(home);
  if (!folder) return folder.error().message();
  gone = !*folder;
  return std::nullopt;
}

}  // namespace

Status<std::string> note_wired_codex_homes(const fs::path& record,
                                           std::span<const fs::path> homes) {
  // Most passes reach the homes already listed: the record is then left
  // alone, unlocked.
  if (auto member = read_record_member(record, kHomesMember)) {
    const std::vector<fs::path> listed = recorded_homes(*member);
    // Relative homes count as done because they are never recorded; otherwise they would force the
    // locked path on each pass. A member that is not an array, or a failed read, goes on to
    // change_record_member.
    if (member->is_array() && std::all_of(homes.begin(), homes.end(), [&](const fs::path& home) {
          return !normalize_path(home).is_absolute() || among(listed, normalize_path(home));
        })) {
      return {};
    }
  }
  return change_record_member(record, kHomesMember, [&](json::Value& member) {
    // Read again here, since the record may have changed after the unlocked look above.
    std::vector<fs::path> listed = recorded_homes(member);
    // A member of a wrong kind is replaced by a proper list even when no home is new; a null one
    // is left until there is a home to add.
    bool added = !member.is_array() && !member.is_null();
    for (const auto& home : homes) {
      const fs::path plain = normalize_path(home);
      if (!plain.is_absolute() || among(listed, plain)) continue;
      listed.push_back(plain);
      added = true;
    }
    if (!added) return false;
    // The list is rebuilt from the accepted entries, so malformed ones disappear with this write.
    json::Value list = json::Value::array();
    for (const auto& home : listed) list.push(json::Value::string(home.native()));
    member = std::move(list);
    return true;
  });
}

Result<CodexHomesToClean, std::string> codex_homes_to_clean(const fs::path& record,
                                                            std::span<const fs::path> found) {
  CodexHomesToClean out;
  out.homes.assign(found.begin(), found.end());
  auto member = read_record_member(record, kHomesMember);
  if (!member) return Err{member.error()};
  for (const auto& home : recorded_homes(*member)) {
    // `out.homes` grows during the loop, so a home recorded twice is also taken once.
    if (among(out.homes, home)) continue;
    bool gone = false;
    if (auto why = unreachable_because(home, gone)) {
      out.unreachable.push_back(
          translate("Cannot reach the Codex home {} that Velorin wired: {}", home, *why));
      continue;
    }
    if (!gone) out.homes.push_back(home);
  }
  return out;
}

}  // namespace velorin
