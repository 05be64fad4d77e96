#include "self_update/installation.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>

#include "base/os_error.h"
#include "base/text.h"
#include "platform/atomic_write.h"
#include "platform/child_setup.h"
#include "platform/file_kind.h"
#include "platform/folder_listing.h"
#include "platform/installation.h"
#include "platform/proc.h"

namespace velorin {
namespace fs = std::filesystem;

namespace {

bool holds_installation(const fs::path& folder) {
  return is_file_not_following_links(folder / kInstallMarker);
}

// Where the extracted release sits: the extraction folder itself, or its
// only entry when that is a folder holding the marker.
std::optional<fs::path> release_root(const fs::path& extracted) {
  if (holds_installation(extracted)) return extracted;
  auto names = list_folder_names(extracted);
  if (!names || names->size() != 1) return std::nullopt;
  const fs::path only = extracted / names->front();
  if (is_folder_not_following_links(only) && holds_installation(only)) return only;
  return std::nullopt;
}

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

// Puts `next` in the place of `current` and `current` where `next` was: in
// one step where the file system allows it, else in two renames that are
// undone when the second fails.
Status<std::string> swap_folders(const fs::path& next, const fs::path& current,
                                 const fs::path& aside) {
  if (::renameat2(AT_FDCWD, next.c_str(), AT_FDCWD, current.c_str(), RENAME_EXCHANGE) == 0) {
    std::error_code ec;
    fs::rename(next, aside, ec);  // `next` now names the old installation
    return {};
  }
  if (errno != EINVAL && errno != ENOSYS) {
    return Err{"cannot swap " + next.string() + " and " + current.string() + ": " +
               os_error_text(errno)};
  }
  if (::rename(current.c_str(), aside.c_str()) != 0) {
    return Err{"cannot move " + current.string() + " aside: " + os_error_text(errno)};
  }
  if (::rename(next.c_str(), current.c_str()) != 0) {
    const int error = errno;
    ::rename(aside.c_str(), current.c_str());
    return Err{"cannot move the new release into " + current.string() + ": " +
               os_error_text(error)};
  }
  return {};
}

}  // namespace

std::optional<fs::path> find_installation_from(const fs::path& start) {
  for (fs::path dir = start; !dir.empty(); dir = dir.parent_path()) {
    if (holds_installation(dir)) return dir;
    if (dir == dir.root_path()) break;
  }
  return std::nullopt;
}

std::optional<fs::path> find_own_installation() {
  const auto executable = own_executable();
  if (!executable) return std::nullopt;
  return find_installation_from(executable->parent_path());
}

Status<std::string> replace_installation(const fs::path& installation, std::string_view archive) {
  const fs::path archive_file =
      installation.parent_path() / ("." + installation.filename().string() + ".update-" +
                                    std::to_string(::getpid()) + ".tar.gz");
  struct Cleanup {
    fs::path file;
    ~Cleanup() { remove_quietly(file); }
  } cleanup{archive_file};
  if (auto written = write_atomically(archive_file, archive); !written) {
    return Err{"cannot write " + archive_file.string() + ": " + written.error().message()};
  }
  return replace_installation_from_file(installation, archive_file);
}

Status<std::string> replace_installation_from_file(const fs::path& installation,
                                                   const fs::path& archive_file) {
  const fs::path parent = installation.parent_path();
  const std::string stem =
      "." + installation.filename().string() + ".update-" + std::to_string(::getpid());
  const fs::path extracted = parent / stem;
  const fs::path aside = parent / (stem + ".old");
  remove_quietly(extracted);
  remove_quietly(aside);

  struct Cleanup {
    fs::path a, b;
    ~Cleanup() {
      remove_quietly(a);
      remove_quietly(b);
    }
  } cleanup{extracted, aside};

  std::error_code ec;
  fs::create_directory(extracted, ec);
  if (ec) return Err{"cannot create " + extracted.string() + ": " + ec.message()};
  // GNU tar keeps members inside the folder (no absolute paths, no "..").
  auto ran = run_with_timeout(
      "tar", {"-xzf", archive_file.string(), "-C", extracted.string(), "--no-same-owner"},
      std::nullopt, {}, std::chrono::seconds(120));
  if (!ran) return Err{"cannot unpack the update: " + ran.error().text};
  if (ran->code != 0) {
    return Err{"cannot unpack the update: tar failed: " +
               std::string(trim_unicode(ran->stderr_text))};
  }
  const auto root = release_root(extracted);
  if (!root)
    return Err{std::string("the update archive holds no installation (no velorin-install.json)")};
  if (!is_file_not_following_links(*root / kMainProgram)) {
    return Err{std::string("the update archive holds no velorin program")};
  }
  // The program loads its window from this module in its own folder: a
  // release without it would install a program that cannot open a window.
  if (!is_file_not_following_links(*root / kDesktopModuleFile)) {
    return Err{"the update archive holds no desktop module (" + std::string(kDesktopModuleFile) +
               ")"};
  }
  return swap_folders(*root, installation, aside);
}

std::string restart_into(const fs::path& installation) {
  // A desktop instance owns its application name on the session bus; a new
  // process started while it does would only show this one's window.
  if (GApplication* app = g_application_get_default()) {
    GDBusConnection* bus = g_application_get_dbus_connection(app);
    const char* name = g_application_get_application_id(app);
    if (bus && name) {
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "ReleaseName", g_variant_new("(s)", name), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
          nullptr);
      if (reply) g_variant_unref(reply);
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
  }
  std::fflush(nullptr);
  const std::string program = (installation / kMainProgram).string();
  char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
  // The environment the user gave this process, without what it set for
  // itself: otherwise the new program would take those for the user's own
  // and hand them to every child it starts.
  const std::vector<std::string> environment = child_environment({});
  ::execve(program.c_str(), argv, exec_pointers(environment).data());
  return "cannot start " + program + ": " + os_error_text(errno);
}

}  // namespace velorin
