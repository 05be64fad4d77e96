/*
 * Compares a source folder of the harness with the folder that should hold one symbolic link per
 * entry, then removes or creates links until they match. The checks that change nothing can run
 * first; the linking call repeats the same place test itself, so a blocked place still stops it.
 * Entries and existing links are matched by name, while the paths links resolve to decide whether
 * one belongs to the harness. Changes go through a folder handle opened at the first change, and
 * in a pass that does not apply they are only written to the context's list.
 */
#include "harness/wiring_links.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

#include "base/i18n.h"
#include "base/os_error.h"
#include "base/paths.h"
#include "base/text.h"
#include "platform/file_kind.h"
#include "platform/folder_listing.h"

namespace velorin {

namespace fs = std::filesystem;

std::vector<fs::path> instruction_file_targets(const fs::path& home,
                                               std::span<const fs::path> codex_homes) {
  std::vector<fs::path> files{home / ".claude" / "CLAUDE.md",
                              home / ".omp" / "agent" / "AGENTS.md"};
  for (const auto& codex_home : codex_homes) files.push_back(codex_home / "AGENTS.md");
  return files;
}

Status<std::string> check_collection_folder(const fs::path& source, const fs::path& target) {
  auto link = inspect_link(target);
  if (!link) return Err{file_error(FileOperation::Read, target, link.error().message())};
  if (!*link) {
    // Links are already ruled out by the branch condition, so what passes here is a missing path
    // or a real folder; a regular file, for example, falls through to the error.
    if (!exists_not_following_links(target) || is_folder_not_following_links(target)) return {};
    return Err{translate("{} exists and is not a folder.", target)};
  }
  const auto& resolved = (*link)->resolved;
  // A broken link has no resolved path, so it is reported as foreign even if the target it names
  // is `source`.
  if (resolved && same_path_ignore_case(*resolved, source)) {
    return Err{translate(
        "A legacy Velorin collection link blocks the shared folder {}. Replace it with a real "
        "folder first.",
        target)};
  }
  return Err{translate(
      "A foreign collection link blocks the shared folder {}. Replace it with a real folder first.",
      target)};
}

Result<std::vector<NamedLink>, std::string> links_into(const fs::path& folder,
                                                       const fs::path& base) {
  auto names = list_folder_names(folder);
  // A missing target folder ends up here too, which lets `link_entries` go on to create it instead
  // of failing.
  if (!names) return std::vector<NamedLink>();
  auto self = inspect_link(folder);
  if (!self) return Err{file_error(FileOperation::Read, folder, self.error().message())};
  if (*self) return std::vector<NamedLink>();

  std::vector<NamedLink> found;
  for (const auto& name : *names) {
    fs::path entry = folder / name;
    auto link = inspect_link(entry);
    if (!link) return Err{file_error(FileOperation::Read, entry, link.error().message())};
    if (!*link) continue;
    const LinkInfo& info = **link;
    // Where the link leads when it leads anywhere, else what it says: a
    // user's own link through a harness entry that is itself a link leads
    // outside the harness folder and is not the wiring's to remove.
    const fs::path& lands = info.resolved ? *info.resolved : info.target;
    // With base /h/skills, a link landing on /h/skills/a or on /h/skills itself is kept, one
    // landing on /other/a is not.
    if (strip_prefix_ignore_case(lands, base))
      found.push_back({lossy_utf8(name), std::move(entry)});
  }
  return found;
}

Result<CheckedFolder, std::string> hold_collection_folder(const fs::path& target, bool create) {
  auto parent = hold_folder(target.parent_path(), create);
  if (!parent) return Err{parent.error()};
  auto folder = parent->open_subfolder(target.filename().native(), create);
  if (!folder) {
    // An error marked `changed` is shown with the text of ELOOP, not with the system code it
    // carries.
    const int code = folder.error().changed ? ELOOP : folder.error().os.code;
    const FileOperation operation = create ? FileOperation::Create : FileOperation::Read;
    return Err{file_error(operation, target, os_error_text(code))};
  }
  return std::move(*folder);
}

namespace {

// `name` is the UTF-8 form used for matching and for naming the link; `path` keeps the name as it
// was listed, so the file system calls reach the real entry.
struct SourceEntry {
  std::string name;
  fs::path path;
};

Result<std::vector<SourceEntry>, std::string> source_entries(const fs::path& source, bool folders) {
  auto names = list_folder_names(source);
  if (!names) return Err{file_error(FileOperation::Read, source, names.error().message())};
  std::vector<SourceEntry> entries;
  for (const auto& name : *names) {
    if (name.starts_with('.')) continue;
    fs::path path = source / name;
    // Both tests follow links, so an entry that is itself a link to a folder or file counts. The
    // extension must match exactly: a.toml is taken, a.TOML and a.md are not.
    const bool wanted =
        folders ? is_folder_following_links(path)
                : fs::path(name).extension().native() == ".toml" && is_file_following_links(path);
    if (!wanted) {
      continue;
    }
    entries.push_back({lossy_utf8(name), std::move(path)});
  }
  std::sort(entries.begin(), entries.end(),
            [](const SourceEntry& a, const SourceEntry& b) { return a.name < b.name; });
  return entries;
}

// What stands at the place of an entry's link: nothing, the entry's link
// (or a hard link of the entry file), or something else, which blocks it.
enum class LinkPlace { Free, InStep };

Result<LinkPlace, std::string> link_place(const fs::path& link, const fs::path& entry) {
  auto existing = inspect_link(link);
  if (!existing) return Err{file_error(FileOperation::Read, link, existing.error().message())};
  if (*existing) {
    const auto& resolved = (**existing).resolved;
    // A broken link leaves `in_step` false and skips the second comparison, so it blocks the place
    // like a link to elsewhere.
    bool in_step = resolved && same_path_ignore_case(*resolved, entry);
    if (!in_step && resolved) {
      // An entry that is itself a link: ours then resolves to where the
      // entry leads.
      std::error_code ec;
      fs::path entry_resolved = fs::canonical(entry, ec);
      in_step = !ec && same_path_ignore_case(*resolved, entry_resolved);
    }
    if (in_step) return LinkPlace::InStep;
    return Err{
        translate("{} is a link to somewhere else, so Velorin cannot link its entry there.", link)};
  }
  if (exists_not_following_links(link)) {
    // A hard link of an entry file is in step.
    if (is_file_following_links(entry) && is_file_not_following_links(link) &&
        same_file_following_links(link, entry)) {
      return LinkPlace::InStep;
    }
    return Err{translate("{} already exists, so Velorin cannot link its entry there.", link)};
  }
  return LinkPlace::Free;
}

}  // namespace

// Uses the same entry list and place test as `link_entries`, in the same order, which is why both
// stop at the same message.
Status<std::string> check_link_places(const fs::path& source, const fs::path& target,
                                      bool folders) {
  auto entries = source_entries(source, folders);
  if (!entries) return Err{entries.error()};
  for (const auto& entry : *entries) {
    if (auto place = link_place(target / entry.name, entry.path); !place) {
      return Err{place.error()};
    }
  }
  return {};
}

// Example: with entries a and b, and links a and c in `target` that lead to their namesakes in
// `source`, c is removed as stale, a is in step and b is created, giving two changes.
Status<std::string> link_entries(WireContext& context, const fs::path& source,
                                 const fs::path& target, bool folders) {
  auto entries = source_entries(source, folders);
  if (!entries) return Err{entries.error()};
  auto links = links_into(target, source);
  if (!links) return Err{links.error()};

  // The folder every change lands in, held from here on; made when a link
  // is to be created in it.
  std::optional<CheckedFolder> held;
  auto held_target = [&](bool create) -> Status<std::string> {
    // The folder is opened at most once, so `create` matters only in the first call; if a removal
    // has opened it, it already exists.
    if (held) return {};
    auto folder = hold_collection_folder(target, create);
    if (!folder) return Err{folder.error()};
    held = std::move(*folder);
    return {};
  };

  for (const auto& link : *links) {
    // Only the name is compared here. A link with a wanted name that leads to another entry is not
    // stale; `link_place` rejects it in the loop below.
    bool wanted = std::any_of(entries->begin(), entries->end(),
                              [&](const SourceEntry& e) { return e.name == link.name; });
    if (wanted) continue;
    if (context.apply) {
      // Nothing may be created here: the stale link was found by listing this folder, so a folder
      // gone since then is an error.
      if (auto ok = held_target(false); !ok) return ok;
      if (auto removed = remove_link(*held, link.path.filename().native(), link.path); !removed) {
        return Err{removed.error()};
      }
    }
    const std::string shown = path_text(link.path);
    // Appended after the removal succeeded, so a failed one is never listed as a change.
    context.changes.push_back(
        {"removed stale Velorin link " + shown, "stale Velorin link " + shown});
  }

  for (const auto& entry : *entries) {
    const fs::path link = target / entry.name;
    auto place = link_place(link, entry.path);
    if (!place) return Err{place.error()};
    if (*place == LinkPlace::InStep) continue;
    if (context.apply) {
      if (auto ok = held_target(true); !ok) return ok;
      // The link names the entry's place in `source`, not where an entry that is itself a link
      // leads; `link_place` therefore also compares against the entry's canonical path.
      if (auto made = held->make_link(link.filename().native(), entry.path); !made) {
        return Err{
            translate("Cannot link {} to {}: {}{}", link, entry.path, made.error().message(), "")};
      }
    }
    const std::string link_shown = path_text(link);
    const std::string entry_shown = path_text(entry.path);
    context.changes.push_back({"linked " + link_shown + " -> " + entry_shown,
                               "missing link " + link_shown + " -> " + entry_shown});
  }
  return {};
}

}  // namespace velorin
