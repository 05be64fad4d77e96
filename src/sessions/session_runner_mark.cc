#include "sessions/session_runner_mark.h"

#include <sys/file.h>

#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/i18n.h"
#include "base/os_error.h"
#include "platform/file_lock.h"

namespace velorin {
namespace fs = std::filesystem;

namespace {

// The marks of the runs this process holds, which the watcher keeps on
// their paths. A mark leaves the list when it goes, so the watcher never
// holds one longer than its owner.
struct MarkWatch {
  std::mutex lock;
  std::vector<SessionRunnerMark*> marks;
  bool running = false;
};

MarkWatch& mark_watch() {
  // Never destroyed: the watcher thread may outlive the statics.
  static MarkWatch* const watch = new MarkWatch();
  return *watch;
}

void watch_marks() {
  MarkWatch& watch = mark_watch();
  for (;;) {
    std::this_thread::sleep_for(kMarkWatchInterval);
    std::lock_guard guard(watch.lock);
    if (watch.marks.empty()) {
      watch.running = false;
      return;
    }
    for (SessionRunnerMark* mark : watch.marks) (void)mark->keep();
  }
}

// Keeps `mark` on its path until it goes. Without a watcher (the thread
// cannot start), the status passes still keep it.
void watch_mark(SessionRunnerMark* mark) {
  MarkWatch& watch = mark_watch();
  std::lock_guard guard(watch.lock);
  watch.marks.push_back(mark);
  if (watch.running) return;
  try {
    std::thread(watch_marks).detach();
    watch.running = true;
  } catch (const std::system_error&) {
  }
}

void unwatch_mark(SessionRunnerMark* mark) {
  MarkWatch& watch = mark_watch();
  std::lock_guard guard(watch.lock);
  std::erase(watch.marks, mark);
}

std::string busy_text(MarkUse use) {
  if (use == MarkUse::Run) return translate("This session is already running or changing state");
  return translate("Session process has not finished stopping");
}

}  // namespace

fs::path session_runner_mark_path(const fs::path& sessions_file, std::string_view session_id) {
  return sessions_file.parent_path() / "running" / (std::string(session_id) + ".lock");
}

void make_session_runner_mark_file(const fs::path& sessions_file, std::string_view session_id) {
  bool made = false;
  (void)open_lock_file(session_runner_mark_path(sessions_file, session_id), made);
}

SessionRunnerMark::SessionRunnerMark(unique_fd fd, fs::path file, MarkUse use)
    : fd_(std::move(fd)), file_(std::move(file)), use_(use) {
  if (use_ == MarkUse::Run) watch_mark(this);
}

SessionRunnerMark::~SessionRunnerMark() {
  if (use_ == MarkUse::Run) unwatch_mark(this);
}

bool SessionRunnerMark::keep() {
  std::lock_guard guard(mutex_);
  if (lost_) return false;
  if (fd_.valid() && is_file_at(fd_.get(), file_)) return true;
  bool made = false;
  auto opened = open_lock_file(file_, made);
  // Nothing to take now (a file where the folder should be, say): the next
  // look tries again, and the file held keeps the mark meanwhile.
  if (!opened) return true;
  // Alone on the new file, or shared beside a taker that waits to take it
  // (it then finds the file held and gives up); held for good by another,
  // the session is that one's now.
  auto taken = try_flock(opened->get(), LOCK_EX);
  if (taken && !*taken) taken = try_flock(opened->get(), LOCK_SH);
  if (!taken) return true;
  if (!*taken) {
    lost_ = true;
    fd_.reset();
    return false;
  }
  fd_ = std::move(*opened);
  return true;
}

void SessionRunnerMark::delete_file_and_release() {
  std::lock_guard guard(mutex_);
  if (fd_.valid()) delete_if_file_at(fd_.get(), file_);
  fd_.reset();
}

Result<std::shared_ptr<SessionRunnerMark>, std::string> take_session_runner_mark(
    const fs::path& sessions_file, std::string_view session_id, MarkUse use,
    std::chrono::milliseconds fresh_grace) {
  const fs::path path = session_runner_mark_path(sessions_file, session_id);
  auto failure = [&](int code) -> Result<std::shared_ptr<SessionRunnerMark>, std::string> {
    return Err{translate("Cannot save Velorin projects and sessions to {}: {}", sessions_file,
                         os_error_text(code))};
  };
  for (int attempt = 0; attempt < 8; ++attempt) {
    bool made = false;
    auto fd = open_lock_file(path, made);
    if (!fd) return failure(fd.error());
    if (use == MarkUse::Remove) {
      // A removal also holds the lock of the file's first byte, apart from
      // the mark's, taken before the mark: a second removal that finds it
      // held knows it met a removal.
      auto first = try_lock_first_byte(fd->get());
      if (!first) return failure(first.error());
      if (!*first) return Err{translate("Another removal of this session is under way")};
    }
    // A file this taker made may have been deleted under a holder that has
    // not looked yet: held shared, it gets the time to look and take the new
    // file beside this taker, which then finds it held.
    if (made) {
      auto shared = try_flock(fd->get(), LOCK_SH);
      if (!shared) return failure(shared.error());
      if (!*shared) return Err{busy_text(use)};
      std::this_thread::sleep_for(fresh_grace);
    }
    auto alone = try_flock(fd->get(), LOCK_EX);
    if (!alone) return failure(alone.error());
    if (!*alone) return Err{busy_text(use)};
    // Deleted meanwhile (a removal that ended): the file now at the path
    // is the one to take.
    if (!is_file_at(fd->get(), path)) continue;
    return std::make_shared<SessionRunnerMark>(std::move(*fd), path, use);
  }
  return Err{busy_text(use)};
}

}  // namespace velorin
