#pragma once

// A record file that more than one process writes (settings.json,
// validations.json, sessions.json, the quota history): each process keeps a
// copy in memory, and a change made from a copy read earlier would put back
// what another process changed since. So every change is one read-modify-
// write under the file's lock (`RecordFileChange`): the file as it is now
// is read, the one change is applied to that, and the result is written
// through the atomic write before the lock is released. And a process that
// holds a copy follows the file by its stamp: a stamp that differs from the
// one of the last read or write means someone else wrote it.
//
// A record file is never written larger than its reader accepts: a change
// that would pass the limit the file was read with is refused before the
// write, so every process can still read the file back. A file already past
// it (written by hand, or by an older version) may still be made smaller.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/os_error.h"
#include "base/result.h"
#include "platform/file_lock.h"
#include "platform/file_read.h"

namespace velorin {

// What tells one content of a file from another without reading it: the
// atomic write puts a new file (a new inode) in place, and an edit in place
// changes the size or the change time. A missing file has a stamp of its
// own, equal to every other missing one.
struct FileStamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;

  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at `path`, a link followed as the reader follows
// it; a file that cannot be looked at counts as missing.
FileStamp file_stamp(const std::filesystem::path& path);

// Why a change was not written: the atomic write's failure, or a content
// that would pass the file's limit.
struct RecordWriteError {
  std::string text;
  bool too_large = false;

  const std::string& message() const { return text; }
};

// One change of a record file, holding the file's lock from `begin` until
// it is destroyed, so that the content it reads is the content its write
// replaces.
class RecordFileChange {
 public:
  // Takes the file's lock (creating missing parent folders), waiting at
  // most `bound` for another holder.
  static Result<RecordFileChange, LockError> begin(
      const std::filesystem::path& path, std::chrono::milliseconds bound = kLockWaitBound);

  // The file's current bytes, at most `limit` (the bounded reader's errors,
  // a missing file among them). `limit` is also the most `write` puts in
  // the file.
  Result<std::string, FileReadError> read(std::uint64_t limit);

  // The same, but a file past `limit` is still read up to `bound`, so that
  // a change can make it smaller again.
  Result<std::string, FileReadError> read(std::uint64_t limit, std::uint64_t bound);

  // Replaces the file's content with `bytes` through the atomic write.
  // Refuses ("the file would be larger than the limit of {}") bytes past the
  // limit of the read unless they are no more than the file held then.
  Status<RecordWriteError> write(std::string_view bytes);

  // The file's stamp as this change last read or wrote it.
  const FileStamp& stamp() const { return stamp_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  RecordFileChange(std::filesystem::path path, FileLock lock)
      : path_(std::move(path)), lock_(std::move(lock)) {}
  std::filesystem::path path_;
  FileLock lock_;
  FileStamp stamp_;
  std::uint64_t limit_ = 0;
  std::uint64_t read_size_ = 0;
};

}  // namespace velorin
