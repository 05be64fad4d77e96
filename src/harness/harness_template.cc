#include "harness/harness_template.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <system_error>

#include "base/i18n.h"
#include "base/os_error.h"
#include "platform/atomic_write.h"
#include "platform/checked_folder.h"
#include "platform/file_kind.h"
#include "platform/file_read.h"
#include "platform/folder_listing.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;

// The same files, in the same order, as the embedding step in CMakeLists.txt.
constexpr std::array<std::string_view, 8> kTemplatePaths = {
    "velorin.toml",
    "README.md",
    "instructions/global.md",
    "skills/migrate-to-velorin/SKILL.md",
    "skills/using-velorin/SKILL.md",
    "codex/agents/.gitkeep",
    "codex/communication.toml",
    "codex/statusline.toml",
};

std::array<TemplateFile, kTemplatePaths.size()> build_files() {
  auto bytes = embedded_harness_template();
  if (bytes.size() != kTemplatePaths.size()) std::abort();  // a build defect
  std::array<TemplateFile, kTemplatePaths.size()> files;
  for (std::size_t i = 0; i < files.size(); ++i) files[i] = {kTemplatePaths[i], bytes[i]};
  return files;
}

std::string already_exists_text(const fs::path& path) {
  return translate(
      "{} already exists and is not empty. Velorin creates a new harness folder and never adopts "
      "an "
      "existing one: choose a new or empty folder.",
      path);
}

// Whether the folder open as `folder` (at `rel` below the harness folder)
// holds nothing but the template's own folders and files as written,
// walked from its descriptor so that no link is followed.
bool holds_only_template_below(const CheckedFolder& folder, const fs::path& rel,
                               std::span<const TemplateFile> template_files, std::size_t& seen) {
  constexpr std::size_t kEntryLimit = 64;
  auto names = first_names_at(folder.fd(), kEntryLimit + 1, [](std::string_view) { return true; });
  if (!names || names->more) return false;
  for (const ShownName& name : names->names) {
    if (++seen > kEntryLimit) return false;
    const fs::path child = rel / name.raw;
    if (name.folder) {
      const bool template_folder =
          std::any_of(template_files.begin(), template_files.end(), [&](const TemplateFile& file) {
            for (fs::path p = fs::path(file.path).parent_path(); !p.empty(); p = p.parent_path()) {
              if (p == child) return true;
            }
            return false;
          });
      if (!template_folder) return false;
      auto sub = folder.open_subfolder(name.raw);
      if (!sub || !holds_only_template_below(*sub, child, template_files, seen)) return false;
      continue;
    }
    auto file = std::find_if(template_files.begin(), template_files.end(),
                             [&](const TemplateFile& f) { return fs::path(f.path) == child; });
    if (file == template_files.end()) return false;
    // A link (or anything but a regular file) is refused by the read.
    auto content = folder.read_file(name.raw, file->bytes.size() + 1);
    if (!content || content->bytes != file->bytes) return false;
  }
  return true;
}

// Whether the folder holds nothing but files of the template with the
// template's bytes and the folders holding them: what a set-up that stopped
// after creating it left, which a retry may finish. Anything else (a file
// the user added or changed, a link) keeps it the user's.
bool holds_only_unchanged_template(const fs::path& path,
                                   std::span<const TemplateFile> template_files) {
  std::error_code ec;
  const fs::path resolved = fs::canonical(path, ec);
  if (ec) return false;
  auto folder = CheckedFolder::open(resolved);
  if (!folder) return false;
  std::size_t seen = 0;
  return holds_only_template_below(*folder, fs::path(), template_files, seen);
}

}  // namespace

std::span<const TemplateFile> harness_template_files() {
  static const auto files = build_files();
  return files;
}

Result<fs::path, std::string> create_harness_folder(const fs::path& path) {
  if (!path.is_absolute()) {
    return Err{translate("The harness folder must be an absolute path, not {}.", path)};
  }
  // A link counts as what it leads to; a broken one is something that is
  // not a folder.
  if (exists_not_following_links(path)) {
    if (!is_folder_following_links(path)) return Err{already_exists_text(path)};
    auto names = list_folder_names(path);
    if (!names) return Err{translate("Cannot read {}: {}", path, names.error())};
    if (!names->empty() && !holds_only_unchanged_template(path, harness_template_files())) {
      return Err{already_exists_text(path)};
    }
  }
  std::error_code ec;
  for (const TemplateFile& file : harness_template_files()) {
    fs::path target = path / file.path;
    fs::path parent = target.parent_path();
    fs::create_directories(parent, ec);
    if (ec) return Err{translate("Cannot create {}: {}", parent, os_error_text(ec.value()))};
    auto written = write_atomically(target, file.bytes);
    if (!written) return Err{translate("Cannot write {}: {}", target, written.error())};
  }
  auto canonical = fs::canonical(path, ec);
  if (ec) return Err{translate("Cannot open {} after creating it.", path)};
  return canonical;
}

}  // namespace velorin
