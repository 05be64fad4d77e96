#include "platform/record_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "platform/atomic_write.h"

namespace velorin {

namespace {

std::int64_t nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

FileStamp file_stamp(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return FileStamp{};
  return FileStamp{
      true, st.st_dev, st.st_ino, st.st_size, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

Result<RecordFileChange, LockError> RecordFileChange::begin(const std::filesystem::path& path,
                                                            std::chrono::milliseconds bound) {
  auto lock = lock_file_for_update(path, bound);
  if (!lock) return Err{lock.error()};
  return RecordFileChange(path, std::move(*lock));
}

Result<std::string, FileReadError> RecordFileChange::read(std::uint64_t limit) {
  return read(limit, limit);
}

Result<std::string, FileReadError> RecordFileChange::read(std::uint64_t limit,
                                                          std::uint64_t bound) {
  // The stamp is taken first: a writer that does not take the lock (a hand
  // edit) landing between the two makes the next look at the stamp read the
  // file again, never miss the edit.
  stamp_ = file_stamp(path_);
  limit_ = limit;
  auto bytes = read_regular_file(path_, std::max(limit, bound));
  read_size_ = bytes ? bytes->size() : 0;
  return bytes;
}

Status<RecordWriteError> RecordFileChange::write(std::string_view bytes) {
  if (bytes.size() > limit_ && bytes.size() > read_size_) {
    return Err{RecordWriteError{would_be_too_large_text(limit_), true}};
  }
  if (auto written = write_atomically(path_, bytes); !written) {
    return Err{RecordWriteError{written.error().message()}};
  }
  stamp_ = file_stamp(path_);
  read_size_ = bytes.size();
  return {};
}

}  // namespace velorin
