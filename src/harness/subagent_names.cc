#include "harness/subagent_names.h"

#include <map>
#include <vector>

#include "base/i18n.h"
#include "base/parse_memory.h"
#include "base/text.h"
#include "harness/file_readers.h"
#include "harness/short_texts.h"
#include "harness/wiring_links.h"
#include "platform/file_kind.h"
#include "platform/file_read.h"
#include "platform/folder_listing.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;

std::string clash_text(const fs::path& linked, const fs::path& other, const std::string& name) {
  return translate(
      "{0} and {1} both name their Codex subagent `{2}`, and Codex loads only one of them, so "
      "Velorin does not link {0}. Rename one of them.",
      linked, other, shorten_text(name, 120));
}

}  // namespace

std::optional<std::string> codex_subagent_name(const fs::path& file) {
  ParseShare memory;
  auto table = read_toml_file(file, kInstructionFileLimit, &memory);
  if (!table || !*table) return std::nullopt;
  return codex_subagent_name_of(codex_name_inside(**table), file);
}

std::optional<std::string> codex_name_inside(const toml::table& table) {
  if (const auto* name = table.get_as<std::string>("name"); name && !name->get().empty()) {
    return name->get();
  }
  return std::nullopt;
}

std::string codex_subagent_name_of(const std::optional<std::string>& inside, const fs::path& file) {
  return inside ? *inside : lossy_utf8(file.stem().native());
}

Result<std::map<std::string, fs::path>, std::string> harness_subagent_names(
    const fs::path& source) {
  std::map<std::string, fs::path> by_name;
  auto names = list_folder_names(source);
  if (!names) return by_name;  // the wiring's own step names this folder
  // In byte order, so that a clash names the same two files every time.
  for (const std::string& file : *names) {
    const fs::path path = source / file;
    if (file.starts_with('.') || path.extension().native() != ".toml") continue;
    if (!is_file_following_links(path)) continue;
    auto name = codex_subagent_name(path);
    if (!name) continue;
    auto [at, added] = by_name.emplace(*name, path);
    if (!added) return Err{clash_text(path, at->second, *name)};
  }
  return by_name;
}

Status<std::string> check_subagent_names(const std::map<std::string, fs::path>& harness,
                                         const fs::path& source, const fs::path& target) {
  if (harness.empty()) return {};
  auto names = list_folder_names(target);
  if (!names) return {};  // nothing of the user's there yet
  auto ours = links_into(target, source);
  if (!ours) return Err{ours.error()};
  for (const std::string& file : *names) {
    const fs::path path = target / file;
    // Codex takes "*.toml" in any letter case; hidden names are not the
    // user's subagents to the scan either.
    if (file.starts_with('.') || !lower_unicode(lossy_utf8(file)).ends_with(".toml")) continue;
    bool wired = false;
    for (const NamedLink& link : *ours) wired = wired || link.path == path;
    // A hard link of the harness file of the same name is the wiring's too.
    wired = wired || (is_file_not_following_links(path) && is_file_following_links(source / file) &&
                      same_file_following_links(path, source / file));
    if (wired || !is_file_following_links(path)) continue;
    auto name = codex_subagent_name(path);
    if (!name) continue;
    if (auto clash = harness.find(*name); clash != harness.end()) {
      return Err{clash_text(clash->second, path, *name)};
    }
  }
  return {};
}

}  // namespace velorin
