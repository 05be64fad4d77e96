/*
 * Finds the user's configuration, data and cache folders and an application's own folder inside
 * each. An environment variable with an absolute path wins; otherwise a fixed subfolder of the
 * home folder is used, with home taken from HOME or else the account database. When no home is
 * found, the empty result passes up through each step. Folders are only named here, not created or
 * checked.
 */
#include "platform/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace velorin {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  // An empty or relative value counts as unset, so the result does not depend on the working
  // directory.
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

std::optional<fs::path> account_home() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    // Doubling from 16384 reaches 1 MiB, then makes one last try with 2 MiB before giving up.
    if (buffer.size() > (1u << 20)) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') return std::nullopt;
  // `pw_dir` points into `buffer`, so it is copied into the path before the buffer goes.
  return fs::path(found->pw_dir);
}

std::optional<fs::path> xdg_folder(const char* variable, std::string_view fallback) {
  if (auto set = absolute_env(variable)) return set;
  auto home = home_folder();
  if (!home) return std::nullopt;
  return *home / fallback;
}

std::optional<fs::path> joined(std::optional<fs::path> base, std::string_view identifier) {
  if (!base) return std::nullopt;
  // `identifier` must be relative: joining an absolute path would replace the base.
  return *base / identifier;
}

}  // namespace

std::optional<fs::path> home_folder() {
  if (auto home = absolute_env("HOME")) return home;
  return account_home();
}

std::optional<fs::path> user_config_folder() {
  return xdg_folder("XDG_CONFIG_HOME", ".config");
}
std::optional<fs::path> user_data_folder() {
  return xdg_folder("XDG_DATA_HOME", ".local/share");
}
std::optional<fs::path> user_cache_folder() {
  return xdg_folder("XDG_CACHE_HOME", ".cache");
}

std::optional<fs::path> app_config_folder(std::string_view identifier) {
  return joined(user_config_folder(), identifier);
}
std::optional<fs::path> app_data_folder(std::string_view identifier) {
  return joined(user_data_folder(), identifier);
}
std::optional<fs::path> app_cache_folder(std::string_view identifier) {
  return joined(user_cache_folder(), identifier);
}

}  // namespace velorin
