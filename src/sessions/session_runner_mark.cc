#include "sessions/session_runner_mark.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/i18n.h"
#include "base/os_error.h"

namespace velorin {
namespace fs = std::filesystem;

namespace {

// What a removal writes into the file it holds, so that a second one can
// say what keeps it waiting.
constexpr std::string_view kRemovingTag = "removing\n";

// flock without waiting: true when taken, false when another holds it.
Result<bool, int> try_flock(int fd, int operation) {
  for (;;) {
    if (::flock(fd, operation | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return false;
    return Err{errno};
  }
}

// Whether `fd` is the file at `path` now.
bool is_file_at(int fd, const fs::path& path) {
  struct stat held {};
  struct stat named {};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

bool is_regular(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// The file at `path`, made when missing (never through a link); `made`
// tells whether this call made it.
Result<unique_fd, int> open_mark_file(const fs::path& path, bool& made) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return Err{ec.value()};
  for (int attempt = 0; attempt < 8; ++attempt) {
    unique_fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    made = fd.valid();
    if (!fd.valid() && errno == EEXIST) {
      fd.reset(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
      // Deleted in between: made anew on the next round.
      if (!fd.valid() && errno == ENOENT) continue;
    }
    if (!fd.valid()) return Err{errno};
    if (!is_regular(fd.get())) return Err{EINVAL};
    return fd;
  }
  return Err{EAGAIN};
}

// Whether a removal holds the file at `path`, by what it wrote into it.
bool removal_holds(const fs::path& path) {
  unique_fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid() || !is_regular(fd.get())) return false;
  char text[16];
  const ssize_t n = ::pread(fd.get(), text, sizeof text, 0);
  return n >= 0 && std::string_view(text, static_cast<std::size_t>(n)) == kRemovingTag;
}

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

std::string busy_text(const fs::path& path, MarkUse use) {
  if (use == MarkUse::Run) return translate("This session is already running or changing state");
  if (removal_holds(path)) return translate("Another removal of this session is under way");
  return translate("Session process has not finished stopping");
}

}  // namespace

fs::path session_runner_mark_path(const fs::path& sessions_file, std::string_view session_id) {
  return sessions_file.parent_path() / "running" / (std::string(session_id) + ".lock");
}

void make_session_runner_mark_file(const fs::path& sessions_file, std::string_view session_id) {
  bool made = false;
  (void)open_mark_file(session_runner_mark_path(sessions_file, session_id), made);
}

SessionRunnerMark::SessionRunnerMark(unique_fd fd, fs::path file, MarkUse use)
    : fd_(std::move(fd)), file_(std::move(file)), use_(use) {
  if (use_ == MarkUse::Run) watch_mark(this);
}

SessionRunnerMark::~SessionRunnerMark() {
  if (use_ == MarkUse::Run) unwatch_mark(this);
  if (use_ == MarkUse::Remove && fd_.valid()) (void)::ftruncate(fd_.get(), 0);
}

bool SessionRunnerMark::keep() {
  std::lock_guard guard(mutex_);
  if (lost_) return false;
  if (fd_.valid() && is_file_at(fd_.get(), file_)) return true;
  bool made = false;
  auto opened = open_mark_file(file_, made);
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
  // What an earlier removal wrote there no longer holds.
  if (use_ == MarkUse::Run) (void)::ftruncate(opened->get(), 0);
  fd_ = std::move(*opened);
  return true;
}

void SessionRunnerMark::delete_file_and_release() {
  std::lock_guard guard(mutex_);
  if (fd_.valid() && is_file_at(fd_.get(), file_)) ::unlink(file_.c_str());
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
    auto fd = open_mark_file(path, made);
    if (!fd) return failure(fd.error());
    // Shared first: takers beside each other, and a holder that comes back
    // for a file made anew, all get it; only one of them then gets it alone.
    auto shared = try_flock(fd->get(), LOCK_SH);
    if (!shared) return failure(shared.error());
    if (!*shared) return Err{busy_text(path, use)};
    // A file this taker made may have been deleted under a holder that has
    // not looked yet: it gets the time to.
    if (made) std::this_thread::sleep_for(fresh_grace);
    auto alone = try_flock(fd->get(), LOCK_EX);
    if (!alone) return failure(alone.error());
    if (!*alone) return Err{busy_text(path, use)};
    // Deleted meanwhile (a removal that ended): the file now at the path
    // is the one to take.
    if (!is_file_at(fd->get(), path)) continue;
    const std::string_view tag = use == MarkUse::Remove ? kRemovingTag : std::string_view();
    if (::ftruncate(fd->get(), 0) != 0 ||
        (!tag.empty() &&
         ::pwrite(fd->get(), tag.data(), tag.size(), 0) != static_cast<ssize_t>(tag.size()))) {
      return failure(errno);
    }
    return std::make_shared<SessionRunnerMark>(std::move(*fd), path, use);
  }
  return Err{busy_text(path, use)};
}

}  // namespace velorin
