#pragma once

// The file an update archive is downloaded into: a new file beside the
// installation it will replace (so the swap never crosses file systems),
// or in the temporary folder when there is no installation, readable by
// the user alone, and removed when this goes away, whatever happened.

#include <cstdint>
#include <filesystem>

#include "base/result.h"
#include "base/unique_fd.h"

namespace velorin {

// Far above any real build of the program (tens of megabytes): a download
// is refused past it whatever its Content-Length says.
inline constexpr std::uint64_t kDownloadLimit = std::uint64_t{1} << 30;

class DownloadFile {
 public:
  // Creates it in `folder` under a name no other file has (never through a
  // link). The error is English.
  static Result<DownloadFile> create(const std::filesystem::path& folder);

  DownloadFile(DownloadFile&& other) noexcept;
  DownloadFile& operator=(DownloadFile&&) = delete;
  ~DownloadFile();

  // Closes and removes the file now.
  void discard();

  int fd() const { return fd_.get(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  DownloadFile(unique_fd fd, std::filesystem::path path)
      : fd_(std::move(fd)), path_(std::move(path)) {}

  unique_fd fd_;
  std::filesystem::path path_;
};

}  // namespace velorin
