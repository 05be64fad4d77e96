#pragma once

// The lock that tells, whatever session bus a process reaches, whether a
// desktop instance runs on the program's folders. The single-instance name
// on the session bus only answers for one bus: a shell with no bus (an SSH
// or tty login) or with another one does not see an instance there. This
// lock lies in the user's data folder, which every process of the home
// names alike.
//
// A desktop instance holds it shared for its whole life, so that instances
// of other sessions on the same home run beside each other as before. The
// clean-up holds it exclusively for as long as it works: it refuses while
// an instance holds it, and an instance that starts meanwhile waits for it.
// The clean-up deletes the file it holds when it is done; a holder checks,
// once it has the lock, that its file is still the one at the path, so a
// wait that ends on a deleted file starts over with the new one.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "base/unique_fd.h"

namespace velorin {

// Who keeps the lock from being taken, or that the system refused it.
enum class InstanceLockBlock { InstanceRuns, CleanupRuns, Failed };

struct InstanceLockError {
  InstanceLockBlock block = InstanceLockBlock::Failed;
  std::string message;  // the system's text, for `Failed`
};

// A held instance lock; closing its descriptor (its destruction) lets go.
class InstanceLock {
 public:
  InstanceLock() = default;

  // Deletes the lock file while the lock is still held, when the file at
  // the path is the one held, and lets go: what the clean-up leaves once
  // it has deleted the rest of the program's data.
  void delete_file_and_release();

 private:
  friend struct InstanceLockTaking;
  InstanceLock(unique_fd fd, std::filesystem::path file)
      : fd_(std::move(fd)), file_(std::move(file)) {}
  unique_fd fd_;
  std::filesystem::path file_;
};

// The lock file of the program of `identifier`: "<identifier>.lock" in the
// user's data folder, beside the program's data folder (which the clean-up
// deletes while it holds the lock). None without a home folder.
std::optional<std::filesystem::path> instance_lock_file(std::string_view identifier);

// Takes the lock as a desktop instance: shared with other instances. While
// a clean-up holds it, waits for it until `bound` has passed (a zero bound
// tries once), then fails with `CleanupRuns`. The file and its folder are
// made when missing, never through a link at the file.
Result<InstanceLock, InstanceLockError> hold_as_instance(const std::filesystem::path& file,
                                                         std::chrono::milliseconds bound);

// Takes the lock for a clean-up: exclusively, without waiting. Fails with
// `InstanceRuns` while an instance holds it and with `CleanupRuns` while
// another clean-up does.
Result<InstanceLock, InstanceLockError> hold_for_cleanup(const std::filesystem::path& file);

}  // namespace velorin
