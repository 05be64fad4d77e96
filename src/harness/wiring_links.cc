#include "harness/wiring_links.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>

#include "base/i18n.h"
#include "base/os_error.h"
#include "base/paths.h"
#include "base/text.h"

namespace velorin {

namespace fs = std::filesystem;

Result<std::vector<std::string>, int> list_folder(const fs::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return Err{errno};
  std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  return names;
}

std::vector<fs::path> instruction_file_targets(const fs::path& home,
                                               std::span<const fs::path> codex_homes) {
  std::vector<fs::path> files{home / ".claude" / "CLAUDE.md", home / ".omp" / "agent" / "AGENTS.md"};
  for (const auto& codex_home : codex_homes) files.push_back(codex_home / "AGENTS.md");
  return files;
}

Status<std::string> check_collection_folder(const fs::path& source, const fs::path& target) {
  auto link = inspect_link(target);
  if (!link) return Err{file_error(FileOperation::Read, target, link.error().message())};
  if (!*link) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0) return {};
    if (S_ISDIR(st.st_mode)) return {};
    return Err{translate("{} exists and is not a folder.", target)};
  }
  const auto& resolved = (*link)->resolved;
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
  auto names = list_folder(folder);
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
    if (strip_prefix_ignore_case(lands, base)) found.push_back({lossy_utf8(name), std::move(entry)});
  }
  return found;
}

namespace {

struct SourceEntry {
  std::string name;
  fs::path path;
};

bool same_file(const fs::path& a, const fs::path& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool is_regular(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Result<std::vector<SourceEntry>, std::string> source_entries(const fs::path& source, bool folders) {
  auto names = list_folder(source);
  if (!names) return Err{file_error(FileOperation::Read, source, os_error_text(names.error()))};
  std::vector<SourceEntry> entries;
  for (const auto& name : *names) {
    if (name.starts_with('.')) continue;
    fs::path path = source / name;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) continue;
    if (folders ? !S_ISDIR(st.st_mode)
                : (!S_ISREG(st.st_mode) || fs::path(name).extension().native() != ".toml")) {
      continue;
    }
    entries.push_back({lossy_utf8(name), std::move(path)});
  }
  std::sort(entries.begin(), entries.end(),
            [](const SourceEntry& a, const SourceEntry& b) { return a.name < b.name; });
  return entries;
}

}  // namespace

Status<std::string> link_entries(WireContext& context, const fs::path& source,
                                 const fs::path& target, bool folders) {
  auto entries = source_entries(source, folders);
  if (!entries) return Err{entries.error()};
  auto links = links_into(target, source);
  if (!links) return Err{links.error()};

  for (const auto& link : *links) {
    bool wanted = std::any_of(entries->begin(), entries->end(),
                              [&](const SourceEntry& e) { return e.name == link.name; });
    if (wanted) continue;
    if (context.apply) {
      if (auto removed = remove_link(link.path); !removed) return Err{removed.error()};
    }
    const std::string shown = path_text(link.path);
    context.changes.push_back(
        {"removed stale Velorin link " + shown, "stale Velorin link " + shown});
  }

  for (const auto& entry : *entries) {
    const fs::path link = target / entry.name;
    auto existing = inspect_link(link);
    if (!existing) return Err{file_error(FileOperation::Read, link, existing.error().message())};
    if (*existing) {
      const auto& resolved = (**existing).resolved;
      bool in_step = resolved && same_path_ignore_case(*resolved, entry.path);
      if (!in_step && resolved) {
        // An entry that is itself a link: ours then resolves to where the
        // entry leads.
        std::error_code ec;
        fs::path entry_resolved = fs::canonical(entry.path, ec);
        in_step = !ec && same_path_ignore_case(*resolved, entry_resolved);
      }
      if (in_step) continue;
      return Err{translate("{} is a link to somewhere else, so Velorin cannot link its entry there.",
                           link)};
    }
    struct stat st {};
    if (::lstat(link.c_str(), &st) == 0) {
      // A hard link of an entry file is in step.
      if (is_regular(entry.path) && S_ISREG(st.st_mode) && same_file(link, entry.path)) continue;
      return Err{translate("{} already exists, so Velorin cannot link its entry there.", link)};
    }
    if (context.apply) {
      const fs::path parent = link.parent_path();
      std::error_code ec;
      fs::create_directories(parent, ec);
      if (ec) return Err{file_error(FileOperation::Create, parent, os_error_text(ec.value()))};
      fs::create_symlink(entry.path, link, ec);
      if (ec) {
        return Err{translate("Cannot link {} to {}: {}{}", link, entry.path,
                             os_error_text(ec.value()), "")};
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
