#include "platform/trash.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>

#include <string>

#include "base/i18n.h"
#include "platform/atomic_write.h"
#include "platform/checked_folder.h"
#include "platform/folder_listing.h"

namespace velorin {

namespace fs = std::filesystem;

namespace {

// GIO's text of a failure, freeing the error.
std::string trash_failure_text(GError* error) {
  std::string text =
      error != nullptr && error->message != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return text;
}

Status<std::string> trash_path(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  const gboolean moved = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (moved) return {};
  return Err{trash_failure_text(error)};
}

// The path as the Trash record holds it (escaped as GIO escapes it).
std::string escaped_for_record(const std::string& path) {
  char* escaped = g_uri_escape_string(path.c_str(), "/", FALSE);
  std::string out = escaped != nullptr ? escaped : path;
  g_free(escaped);
  return out;
}

bool same_entry(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The home Trash's record of the entry just moved there (found by the moved
// entry itself, which keeps its identity) gets the path the entry had in
// the checked folder instead of the descriptor path GIO was given. When it
// cannot, the record is removed: a record naming a descriptor path would
// send a restore wherever that number leads in the restoring process.
Status<std::string> correct_trash_record(const std::string& given_folder,
                                         const fs::path& real_folder, const struct stat& moved) {
  const fs::path trash = fs::path(g_get_user_data_dir()) / "Trash";
  unique_fd files(::open((trash / "files").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  unique_fd info(::open((trash / "info").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!files.valid() || !info.valid()) return Err{OsError::last().message()};
  auto names = list_folder_names_at(info.get());
  if (!names) return Err{names.error().message()};
  constexpr std::string_view kSuffix = ".trashinfo";
  const std::string given = "Path=" + escaped_for_record(given_folder) + "/";
  const std::string real = "Path=" + escaped_for_record(real_folder.string()) + "/";
  for (const std::string& record : *names) {
    if (record.size() <= kSuffix.size() || !record.ends_with(kSuffix)) continue;
    const std::string entry = record.substr(0, record.size() - kSuffix.size());
    struct stat st {};
    if (::fstatat(files.get(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!same_entry(st, moved)) continue;
    std::string why;
    if (auto text = read_regular_file_at(info.get(), record, 64 * 1024); !text) {
      why = text.error().message();
    } else if (const std::size_t at = text->bytes.find(given); at == std::string::npos) {
      // GIO wrote some other path: the record stays only when it names no
      // descriptor path.
      if (text->bytes.find("Path=/proc/") == std::string::npos) return {};
      why = translate("its record names a place Velorin did not expect");
    } else {
      text->bytes.replace(at, given.size(), real);
      auto written = write_atomically_at(info.get(), record, text->bytes);
      if (written) return {};
      why = written.error().message();
    }
    if (::unlinkat(info.get(), record.c_str(), 0) != 0) {
      why = translate("{}; its record could not be removed either: {}", why, OsError::last());
    }
    return Err{why};
  }
  return Err{translate("the Trash holds no record of it")};
}

}  // namespace

Status<std::string> move_to_trash(const fs::path& path) {
  return trash_path(path.string());
}

Status<TrashError> move_entry_to_trash(const CheckedFolder& folder, std::string_view name) {
  const auto checked = folder.entry_status(name);
  if (!checked || !folder.still_at_path()) return Err{TrashError{true, false, {}}};

  struct stat home {};
  const bool on_home_device =
      ::lstat(g_get_home_dir(), &home) == 0 && home.st_dev == checked->st_dev;
  if (on_home_device) {
    const std::string through = "/proc/self/fd/" + std::to_string(folder.fd());
    if (auto moved = trash_path(through + "/" + std::string(name)); !moved) {
      return Err{TrashError{false, false, std::move(moved.error())}};
    }
    if (auto recorded = correct_trash_record(through, folder.path(), *checked); !recorded) {
      return Err{TrashError{false, true, std::move(recorded.error())}};
    }
    return {};
  }

  // GIO picks the Trash of another file system by the path it is given, so
  // it gets the real one; the folder was confirmed just before.
  if (auto moved = trash_path(folder.path_of(name).string()); !moved) {
    return Err{TrashError{false, false, std::move(moved.error())}};
  }
  // Something went from the path; when the checked entry is still in the
  // checked folder, it was not that entry but what the path led to then.
  if (auto left = folder.entry_status(name); left && same_entry(*left, *checked)) {
    return Err{TrashError{true, true, {}}};
  }
  return {};
}

std::string moved_anyway_text(const fs::path& shown, const TrashError& error) {
  if (error.changed) {
    return translate(
        "{} changed while Velorin was moving it to the Trash: what stood at that path then went "
        "to the Trash instead, and the entry Velorin checked stayed",
        shown);
  }
  return translate(
      "{} is in the Trash, but the Trash could not record where it came from ({}); move it back "
      "by hand if you need it",
      shown, error.text);
}

}  // namespace velorin
