#pragma once

#include <filesystem>
#include <string_view>

namespace velorin::testing {

// A fresh folder under the system's temporary folder, removed with all its
// content when the object goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes a file (creating its folders); mode 0755 when `executable`.
void write_file(const std::filesystem::path& file, std::string_view text, bool executable = false);

std::string read_file(const std::filesystem::path& file);

}  // namespace velorin::testing
