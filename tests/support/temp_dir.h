#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velorin::testing {

// A fresh folder under the system's temporary folder, removed with its
// content when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, std::string_view bytes);
// A named pipe at `p` (its folders made first) that nobody writes to:
// opening it for reading in the usual blocking way waits for ever. Returns p.
std::filesystem::path make_fifo(const std::filesystem::path& p);

}  // namespace velorin::testing
