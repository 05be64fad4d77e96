/*
 * Takes the lock, shared or exclusive, through one loop that both entry points feed with their
 * mode and wait bound. The loop opens the file, tries the lock, and accepts it once the locked
 * file is still the one at the path. The result owns the descriptor, so the lock lasts as long as
 * that object keeps it.
 */
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <thread>

#include "base/os_error.h"
#include "platform/file_lock.h"
#include "platform/folders.h"

namespace velorin {

namespace {

InstanceLockError lock_failure(const std::filesystem::path& file, int code) {
  return {InstanceLockBlock::Failed,
          "cannot lock " + file.string() + ": " + OsError{code}.message()};
}

}  // namespace

struct InstanceLockTaking {
  static Result<InstanceLock, InstanceLockError> take(const std::filesystem::path& file,
                                                      bool exclusive,
                                                      std::chrono::milliseconds bound) {
    using clock = std::chrono::steady_clock;
    // Set once, outside both loops, so starting over on a new file does not extend the bound.
    const auto start = clock::now();
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
      bool made = false;
      auto fd = open_lock_file(file, made);
      if (!fd) return Err{lock_failure(file, fd.error())};
      for (;;) {
        auto taken = try_flock(fd->get(), exclusive ? LOCK_EX : LOCK_SH);
        if (!taken) return Err{lock_failure(file, taken.error())};
        if (*taken) break;
        if (exclusive) {
          // Only instances hold it shared: a shared lock that is taken
          // tells them from another clean-up, which holds it exclusively.
          auto shared = try_flock(fd->get(), LOCK_SH);
          if (!shared) return Err{lock_failure(file, shared.error())};
          if (!*shared) return Err{InstanceLockError{InstanceLockBlock::CleanupRuns, {}}};
          // The holders may have let go in between.
          auto alone = try_flock(fd->get(), LOCK_EX);
          if (!alone) return Err{lock_failure(file, alone.error())};
          if (*alone) break;
          // Returning closes the descriptor, which drops whatever shared lock the test left on it.
          return Err{InstanceLockError{InstanceLockBlock::InstanceRuns, {}}};
        }
        // Checked after a failed try, so a zero bound still tries once; the last sleep may overrun
        // the bound by one pause.
        if (clock::now() - start >= bound) {
          return Err{InstanceLockError{InstanceLockBlock::CleanupRuns, {}}};
        }
        std::this_thread::sleep_for(pause);
        // The pauses run 1, 2, 4, 8, 16, 32, then 50 ms.
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
      }
      if (is_file_at(fd->get(), file)) return InstanceLock(std::move(*fd), file);
      // Deleted by the clean-up that held it: the lock of a new file is
      // the one that counts.
    }
  }
};

void InstanceLock::delete_file_and_release() {
  // Deleting comes before letting go: a waiter that gets the lock next then finds its file gone
  // from the path and opens the new one.
  if (fd_.valid()) delete_if_file_at(fd_.get(), file_);
  fd_.reset();
}

std::optional<std::filesystem::path> instance_lock_file(std::string_view identifier) {
  auto data = user_data_folder();
  if (!data) return std::nullopt;
  return *data / (std::string(identifier) + ".lock");
}

Result<InstanceLock, InstanceLockError> hold_as_instance(const std::filesystem::path& file,
                                                         std::chrono::milliseconds bound) {
  return InstanceLockTaking::take(file, false, bound);
}

Result<InstanceLock, InstanceLockError> hold_for_cleanup(const std::filesystem::path& file) {
  // The bound plays no part here: the exclusive branch returns or breaks before the time check.
  return InstanceLockTaking::take(file, true, std::chrono::milliseconds(0));
}

}  // namespace velorin
