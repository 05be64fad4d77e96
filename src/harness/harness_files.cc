/*
 * Reads, rewrites and unlinks single files through a folder that is resolved once and then held
 * open as a CheckedFolder, so the later steps name only an entry inside it. An update has two
 * steps: read_for_update returns text, mode and held folder as an ExistingFile, and
 * write_keeping_mode writes back through that same folder. When no folder could be held, the write
 * goes to the overload taking a path, which creates and opens the folder itself. Failures come
 * back as finished messages, with file_error wording those of a named operation.
 */
#include "harness/harness_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "base/i18n.h"
#include "base/os_error.h"
#include "base/text.h"
#include "platform/file_read.h"

namespace velorin {

namespace fs = std::filesystem;

namespace {

// Reduces a failed open to one errno value, which callers word with os_error_text and
// read_for_update also compares with ENOTDIR. `changed` takes precedence over the system code and
// reads as ELOOP.
int error_code_of(const CheckedFolderError& error) {
  return error.changed ? ELOOP : error.os.code;
}

}  // namespace

Result<std::string, std::string> read_regular_text(const fs::path& path) {
  auto bytes = read_regular_file(path, kAgentFileLimit);
  if (!bytes) return Err{bytes.error().message()};
  return std::move(*bytes);
}

std::string file_error(FileOperation operation, const fs::path& path, std::string_view error) {
  switch (operation) {
    case FileOperation::Read:
      return translate("Cannot read {}: {}", path, error);
    case FileOperation::Write:
      return translate("Cannot write {}: {}", path, error);
    case FileOperation::Create:
      return translate("Cannot create {}: {}", path, error);
    case FileOperation::Remove:
      return translate("Cannot remove {}: {}", path, error);
    case FileOperation::RemoveLink:
      return translate("Cannot remove the link {}: {}", path, error);
    case FileOperation::SetPermissions:
      return translate("Cannot set permissions on {}: {}", path, error);
  }
  // The switch has no default, so a compiler can warn when a new operation lacks a case; this
  // return covers a value outside the enumerators.
  return translate("Cannot read {}: {}", path, error);
}

Result<CheckedFolder, std::string> hold_folder(const fs::path& path, bool create) {
  const FileOperation operation = create ? FileOperation::Create : FileOperation::Read;
  std::error_code ec;
  if (create) {
    // A folder that already exists is no error here, so `create` also works for one that is
    // present.
    fs::create_directories(path, ec);
    if (ec) return Err{file_error(operation, path, os_error_text(ec.value()))};
  }
  // Must follow the creation: canonical fails on a path that does not exist, which is also how a
  // missing folder is reported when `create` is false.
  const fs::path real = fs::canonical(path, ec);
  if (ec) return Err{file_error(operation, path, os_error_text(ec.value()))};
  auto folder = CheckedFolder::open(real);
  if (!folder) {
    return Err{file_error(operation, path, os_error_text(error_code_of(folder.error())))};
  }
  return std::move(*folder);
}

Result<ExistingFile, std::string> read_for_update(const fs::path& path, mode_t default_mode) {
  const std::string name = path.filename().native();
  std::error_code ec;
  const fs::path real_folder = fs::canonical(path.parent_path(), ec);
  if (ec) {
    const int err = ec.value();
    // No folder to hold, so `folder` stays empty and a later write creates it. Other errors, such
    // as EACCES, are reported: the file may exist, and treating it as empty would let the write
    // replace it.
    if (err == ENOENT || err == ENOTDIR) return ExistingFile{"", default_mode, path, std::nullopt};
    return Err{file_error(FileOperation::Read, path, os_error_text(err))};
  }
  auto folder = CheckedFolder::open(real_folder);
  if (!folder) {
    // A plain file where the folder should be: the file does not exist.
    const int err = error_code_of(folder.error());
    if (err == ENOTDIR) return ExistingFile{"", default_mode, path, std::nullopt};
    return Err{file_error(FileOperation::Read, path, os_error_text(err))};
  }
  const auto st = folder->entry_status(name);
  if (!st) {
    // Saved at once, since later calls may overwrite errno.
    const int err = errno;
    // The folder exists even though the file does not, so it is handed on and the new file lands
    // in it.
    if (err == ENOENT) return ExistingFile{"", default_mode, path, std::move(*folder)};
    return Err{file_error(FileOperation::Read, path, os_error_text(err))};
  }
  if (S_ISLNK(st->st_mode)) {
    return Err{translate("{} is a link; Velorin will not replace it.", path)};
  }
  if (!S_ISREG(st->st_mode)) return Err{translate("{} exists and is not a file.", path)};
  // Not following a link here: one put in place since the look above is
  // refused by the open.
  auto content = folder->read_file(name, kAgentFileLimit);
  if (!content) return Err{file_error(FileOperation::Read, path, content.error().message())};
  // Checked before the text reaches an editor; EILSEQ only supplies the system's wording for the
  // message.
  if (!is_valid_utf8(content->bytes)) {
    return Err{file_error(FileOperation::Read, path, os_error_text(EILSEQ))};
  }
  // The mask keeps the nine permission bits and drops the file type, setuid, setgid and sticky
  // bits: 0100644 becomes 0644.
  return ExistingFile{std::move(content->bytes), static_cast<mode_t>(content->mode & 0777), path,
                      std::move(*folder)};
}

Status<std::string> write_keeping_mode(const ExistingFile& file, std::string_view bytes) {
  if (!file.folder) return write_keeping_mode(file.path, bytes, file.mode);
  auto written = file.folder->write_file(file.path.filename().native(), bytes, file.mode);
  if (!written) return Err{file_error(FileOperation::Write, file.path, written.error().message())};
  return {};
}

Status<std::string> write_keeping_mode(const fs::path& path, std::string_view bytes, mode_t mode) {
  std::error_code ec;
  const fs::path parent = path.parent_path();
  fs::create_directories(parent, ec);
  if (ec) return Err{file_error(FileOperation::Write, path, os_error_text(ec.value()))};
  const fs::path real = fs::canonical(parent, ec);
  if (ec) return Err{file_error(FileOperation::Write, path, os_error_text(ec.value()))};
  auto folder = CheckedFolder::open(real);
  if (!folder) {
    const int code = error_code_of(folder.error());
    return Err{file_error(FileOperation::Write, path, os_error_text(code))};
  }
  auto written = folder->write_file(path.filename().native(), bytes, mode);
  if (!written) return Err{file_error(FileOperation::Write, path, written.error().message())};
  return {};
}

Status<std::string> remove_link(const CheckedFolder& folder, std::string_view name,
                                const fs::path& shown) {
  // Only a link goes: a name that holds something else by now is not what
  // was found.
  const auto st = folder.entry_status(name);
  if (!st) return Err{file_error(FileOperation::RemoveLink, shown, os_error_text(errno))};
  if (!S_ISLNK(st->st_mode)) {
    // EINVAL is also what readlink gives for a name that is not a link.
    return Err{file_error(FileOperation::RemoveLink, shown, os_error_text(EINVAL))};
  }
  if (auto removed = folder.remove_entry(name); !removed) {
    return Err{file_error(FileOperation::RemoveLink, shown, removed.error().message())};
  }
  return {};
}

}  // namespace velorin
