#pragma once

// The user's standard folders on Linux: the home folder and the XDG base
// folders for configuration, data and cache, and the program's own folders
// inside them (one per application identifier).

#include <filesystem>
#include <optional>
#include <string_view>

namespace velorin {

// $HOME when it holds an absolute path, else the home folder of the user's
// account entry; none when neither gives an absolute path.
std::optional<std::filesystem::path> home_folder();

// $XDG_CONFIG_HOME, $XDG_DATA_HOME and $XDG_CACHE_HOME when they hold an
// absolute path; a relative or empty value is ignored, as the XDG base
// directory rules ask. Otherwise ~/.config, ~/.local/share and ~/.cache;
// none without a home folder.
std::optional<std::filesystem::path> user_config_folder();
std::optional<std::filesystem::path> user_data_folder();
std::optional<std::filesystem::path> user_cache_folder();

// The program's folders for an identifier: the user's folder joined with
// it. settings.json, validations.json and quota-history.json lie in the
// config folder; sessions/ and the web view's data in the data folder.
std::optional<std::filesystem::path> app_config_folder(std::string_view identifier);
std::optional<std::filesystem::path> app_data_folder(std::string_view identifier);
std::optional<std::filesystem::path> app_cache_folder(std::string_view identifier);

}  // namespace velorin
