/*
 * Undoes the wiring in two passes: links come out of the collection folders first, then the
 * managed block is cut from the instruction files. unwire_harness carries a WireContext whose
 * change list grows with the removals and is handed back at the end, while wired_paths walks the
 * same folders and files and only reports. Both resolve the harness path first and take their
 * folder pairs from collection_folders, so the report and the removal cover the same places. The
 * first error ends either run, with no rollback.
 */
#include "harness/unwiring.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "base/os_error.h"
#include "base/paths.h"
#include "harness/blocks.h"
#include "harness/managed_block.h"
#include "harness/wiring_links.h"
#include "platform/file_kind.h"
#include "platform/folder_listing.h"

namespace velorin {

namespace fs = std::filesystem;

// fs::canonical fails for a path that does not exist, so its error is taken as the cue for the
// fallback and is not reported.
fs::path unwiring_harness_path(const fs::path& harness) {
  std::error_code ec;
  fs::path canonical = fs::canonical(harness, ec);
  if (!ec) return canonical;
  return normalize_path(harness);
}

// Matches by name: a hard link that was renamed in `folder` is not found. A folder that cannot be
// listed gives an empty result, just like one without hard links, and so does a deleted source, as
// there is no original left to compare with.
std::vector<fs::path> find_hard_links(const fs::path& folder, const fs::path& source) {
  std::vector<fs::path> found;
  auto names = list_folder_names(folder);
  if (!names) return found;
  for (const auto& name : *names) {
    fs::path entry = folder / name;
    fs::path original = source / name;
    if (!is_file_following_links(entry) || !is_file_following_links(original)) continue;
    // A symbolic link to the original is also "the same file" once followed. Without the is_link
    // test, folder/a pointing to source/a would be listed here and by links_into, and unlinking
    // would try to remove it twice.
    if (is_link(entry) || !same_file_following_links(entry, original)) continue;
    found.push_back(std::move(entry));
  }
  return found;
}

Result<std::vector<fs::path>, std::string> wired_links_in(const fs::path& folder,
                                                          const fs::path& source) {
  auto links = links_into(folder, source);
  if (!links) return Err{links.error()};
  std::vector<fs::path> paths;
  for (auto& link : *links) paths.push_back(std::move(link.path));
  for (auto& hard : find_hard_links(folder, source)) paths.push_back(std::move(hard));
  return paths;
}

// Both lists are complete before the first removal, and a folder with nothing to remove returns
// before it is held. A change is noted only after its removal succeeded.
Status<std::string> unlink_folder_entries(WireContext& context, const fs::path& folder,
                                          const fs::path& source) {
  auto links = links_into(folder, source);
  if (!links) return Err{links.error()};
  auto hard_links = find_hard_links(folder, source);
  if (links->empty() && hard_links.empty()) return {};
  // Held from before the first removal: a folder swapped for a link
  // meanwhile loses nothing.
  auto held = hold_collection_folder(folder, false);
  if (!held) return Err{held.error()};
  for (const auto& link : *links) {
    if (auto removed = remove_link(*held, link.path.filename().native(), link.path); !removed) {
      return Err{removed.error()};
    }
    context.changes.push_back({"removed Velorin link " + path_text(link.path), ""});
  }
  for (const auto& hard : hard_links) {
    // The hard links were found by path before the folder was held, so each is looked at again
    // through the held folder. An entry that is no longer a regular file stops the run with
    // EINVAL; a failed lookup reports its errno.
    const auto st = held->entry_status(hard.filename().native());
    if (!st || !S_ISREG(st->st_mode)) {
      return Err{file_error(FileOperation::Remove, hard, os_error_text(st ? EINVAL : errno))};
    }
    if (auto removed = held->remove_entry(hard.filename().native()); !removed) {
      return Err{file_error(FileOperation::Remove, hard, removed.error().message())};
    }
    context.changes.push_back({"removed Velorin link " + path_text(hard), ""});
  }
  return {};
}

namespace {

// The collection folders with the source folder each takes links from.
std::vector<std::pair<fs::path, fs::path>> collection_folders(
    const fs::path& h, const fs::path& home, std::span<const fs::path> codex_homes) {
  // Two skills folders are fixed and each Codex home adds one for agents, so two Codex homes give
  // four pairs. The links are recognised by these sources, so `h` must be the resolved harness
  // path.
  std::vector<std::pair<fs::path, fs::path>> folders{
      {home / ".agents" / "skills", h / "skills"},
      {home / ".claude" / "skills", h / "skills"},
  };
  for (const auto& codex_home : codex_homes) {
    folders.push_back({codex_home / "agents", h / "codex" / "agents"});
  }
  return folders;
}

// Finds the marker anywhere in the text, not only on a line of its own.
bool holds_start_marker(std::string_view text) {
  return text.find(kManagedBeginMarker) != std::string_view::npos;
}

}  // namespace

Result<std::vector<WiringChange>, std::string> unwire_harness(
    const fs::path& harness, const fs::path& home, std::span<const fs::path> codex_homes) {
  // Same field order as in wire_harness: the apply flag is fixed to true here, and no record path
  // is given.
  WireContext context{unwiring_harness_path(harness), {}, true, {}};
  for (const auto& [folder, source] : collection_folders(context.harness, home, codex_homes)) {
    if (auto ok = unlink_folder_entries(context, folder, source); !ok) return Err{ok.error()};
  }
  for (const auto& file : instruction_file_targets(home, codex_homes)) {
    auto existing = read_for_update(file, 0644);
    if (!existing) return Err{existing.error()};
    auto without = remove_managed_block(existing->text, file);
    if (!without) return Err{without.error()};
    // `rest` is a view into `without`, which must outlive it. With "\n\nnotes\n\n" left over,
    // `updated` becomes "notes\n"; with only line ends left it stays empty, without a final LF.
    const std::string_view rest = trim_line_ends(*without);
    std::string updated;
    if (!rest.empty()) updated.append(rest).append("\n");
    // A file without the marker is never touched, even when trimming
    // would change it.
    if (updated == existing->text || !holds_start_marker(existing->text)) continue;
    if (auto written = write_keeping_mode(*existing, updated); !written) {
      return Err{written.error()};
    }
    context.changes.push_back({"removed Velorin instructions from " + path_text(file), ""});
  }
  return std::move(context.changes);
}

// Lists links in the order unwire_harness would remove them: folder by folder, symbolic links
// before hard links.
Result<WiredPaths, std::string> wired_paths(const fs::path& harness, const fs::path& home,
                                            std::span<const fs::path> codex_homes) {
  const fs::path h = unwiring_harness_path(harness);
  WiredPaths wired;
  for (const auto& [folder, source] : collection_folders(h, home, codex_homes)) {
    auto links = wired_links_in(folder, source);
    if (!links) return Err{links.error()};
    for (auto& link : *links) wired.links.push_back(std::move(link));
  }
  for (const auto& file : instruction_file_targets(home, codex_homes)) {
    auto existing = read_for_update(file, 0644);
    if (!existing) return Err{existing.error()};
    if (holds_start_marker(existing->text)) wired.instruction_files.push_back(file);
  }
  return wired;
}

}  // namespace velorin
