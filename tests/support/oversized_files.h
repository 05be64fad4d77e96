#pragma once

// Files that never end where an agent's or the program's file is expected:
// a sparse file of several GiB (nothing on disk, 4 GiB to read) and a link
// to /dev/zero (endless). A reader must answer at once, keep its memory
// small and treat them as unreadable. `peak_memory_kib` tells how much
// memory the process ever held, so a test compares it before and after.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>

namespace velorin::testing {

struct OversizedFile {
  std::string_view what;
  void (*make)(const std::filesystem::path& path);
  std::string_view reason;  // what the reader says of it
};

inline void make_sparse_file(const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  (void)::ftruncate(fd, off_t{4} << 30);
  ::close(fd);
}

inline void link_to_dev_zero(const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  std::filesystem::create_symlink("/dev/zero", path);
}

inline constexpr OversizedFile kOversizedFiles[] = {
    {"a sparse file of 4 GiB", make_sparse_file, "the file is larger than the limit of "},
    {"a link to /dev/zero", link_to_dev_zero, "Not a regular file"},
};

// The most memory this process held so far, in KiB.
inline long peak_memory_kib() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Growth of the peak that still counts as "small": a read of the whole
// file would take gigabytes.
inline constexpr long kSmallMemoryKib = 64 * 1024;

}  // namespace velorin::testing
