/*
 * Creates, moves and removes the file a download is written to; a non-empty path marks the object
 * that still has to unlink it.
 */
#include "self_update/download_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "base/os_error.h"

namespace velorin {

Result<DownloadFile> DownloadFile::create(const std::filesystem::path& folder) {
  static std::atomic<unsigned> made{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path path =
        folder / (".velorin-download-" + std::to_string(::getpid()) + "-" +
                  std::to_string(made.fetch_add(1)) + ".tar.gz");
    // O_EXCL fails with EEXIST on a taken name, a leftover or a link included, and the loop then
    // tries the next number.
    unique_fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.valid()) return DownloadFile(std::move(fd), path);
    if (errno != EEXIST) {
      return Err{"cannot create " + path.string() + ": " + os_error_text(errno)};
    }
  }
  return Err{"cannot create a download file in " + folder.string()};
}

DownloadFile::DownloadFile(DownloadFile&& other) noexcept
    : fd_(std::move(other.fd_)), path_(std::move(other.path_)) {
  // A moved-from path has no guaranteed value; clearing it keeps `other` from unlinking the new
  // owner's file.
  other.path_.clear();
}

DownloadFile::~DownloadFile() {
  discard();
}

void DownloadFile::discard() {
  fd_.reset();
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

}  // namespace velorin
