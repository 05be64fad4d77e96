/*
 * Connects a child's standard input and output to two pipes and moves bytes over them under a
 * deadline. start_piped_child keeps the parent's ends in a PipedChild, from which the caller takes
 * them to pass to write_to_pipe and PipeLineReader. Both try the system call first and turn to
 * wait_for only on EAGAIN, so the deadline is checked only when the pipe is full or empty. Taking
 * the ends leaves the process with PipedChild, whose destructor still kills and reaps it.
 */
#include "platform/child_pipes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/child_groups.h"
#include "platform/child_setup.h"

namespace velorin {
namespace {

using Clock = std::chrono::steady_clock;

Status<int> make_non_blocking(int fd) {
  // The flags are read first because F_SETFL replaces the whole set.
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return Err{errno};
  return {};
}

// Waits until `fd` is ready for `events` or the deadline passes.
Status<int> wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto now = Clock::now();
    if (now >= deadline) return Err{ETIMEDOUT};
    // Rounded up: 0.4 ms left becomes 1 ms, where rounding down would give poll a zero timeout and
    // spin until the deadline. The cap keeps the value within an int; a longer wait goes round the
    // loop again.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    pollfd p{fd, events, 0};
    int rc = poll(&p, 1, static_cast<int>(std::min<long long>(wait.count(), 60'000)));
    if (rc < 0) {
      if (errno == EINTR) continue;
      return Err{errno};
    }
    // A hang-up or error on the pipe also counts as ready; the caller's next read or write reports
    // it.
    if (rc > 0) return {};
  }
}

// Holds SIGPIPE back for the calling thread while it lives, and drops one
// raised meanwhile before the old mask returns.
class SigpipeHold {
 public:
  SigpipeHold() {
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, &old_);
  }
  ~SigpipeHold() {
    sigset_t pending;
    sigemptyset(&pending);
    // If the thread had SIGPIPE blocked before, a pending one is left for it, since it may not
    // come from this write.
    if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1 &&
        sigismember(&old_, SIGPIPE) == 0) {
      sigset_t pipe_only;
      sigemptyset(&pipe_only);
      sigaddset(&pipe_only, SIGPIPE);
      const timespec zero{0, 0};
      while (sigtimedwait(&pipe_only, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeHold(const SigpipeHold&) = delete;
  SigpipeHold& operator=(const SigpipeHold&) = delete;

 private:
  sigset_t old_;
};

}  // namespace

// The source gets -1, so its destructor does not kill the child that moved here.
PipedChild::PipedChild(PipedChild&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)) {}

PipedChild::~PipedChild() {
  kill_and_reap();
}

void PipedChild::kill_and_reap() {
  if (pid_ < 0) return;
  // The group's id cannot have been reused: nothing has reaped its leader
  // yet.
  (void)end_child_group_and_reap(pid_);
  pid_ = -1;
}

Result<PipedChild, OsError> start_piped_child(const std::filesystem::path& program,
                                              const std::vector<std::string>& args,
                                              const EnvPairs& env) {
  PipeEnd in_read, in_write, out_read, out_write;
  if (auto made = make_pipe(in_read, in_write); !made) return Err{OsError{made.error()}};
  if (auto made = make_pipe(out_read, out_write); !made) return Err{OsError{made.error()}};
  // Only this process's ends: the flag belongs to each end's open file description, so the child's
  // ends stay blocking.
  for (int fd : {in_write.get(), out_read.get()}) {
    if (auto set = make_non_blocking(fd); !set) return Err{OsError{set.error()}};
  }

  const std::vector<std::string> environment = child_environment(env);
  auto pid = start_child(ChildSpawn{
      .path = program.string(),
      .argv0 = program.string(),
      .args = args,
      .environment = environment,
      .streams = {ChildStream::copy_of(in_read.get()), ChildStream::copy_of(out_write.get()),
                  ChildStream::opened("/dev/null", O_WRONLY)},
      .kept_group = true,
      .dies_with_thread = true,
  });
  if (!pid) return Err{OsError{pid.error()}};
  // The child's ends close here on return; were out_write kept open, reading the output would
  // never reach its end.
  return PipedChild(*pid, std::move(in_write), std::move(out_read));
}

Status<int> write_to_pipe(int fd, std::string_view bytes, Clock::time_point deadline) {
  SigpipeHold hold;
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return Err{errno};
    if (auto ready = wait_for(fd, POLLOUT, deadline); !ready) return ready;
  }
  return {};
}

// At least one byte: a read into an empty buffer returns 0, which read_line would take for the end
// of the output.
PipeLineReader::PipeLineReader(int fd, std::size_t buffer_size)
    : fd_(fd), buffer_(std::max<std::size_t>(buffer_size, 1)) {}

Status<int> PipeLineReader::read_line(std::string& out, std::size_t limit,
                                      Clock::time_point deadline) {
  std::size_t taken = 0;
  while (taken < limit) {
    if (begin_ == end_) {
      if (ended_) return {};
      ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return Err{errno};
        // On a time-out, bytes already appended stay in `out` and are not delivered again.
        if (auto ready = wait_for(fd_, POLLIN, deadline); !ready) return ready;
        continue;
      }
      if (n == 0) {
        ended_ = true;
        return {};
      }
      begin_ = 0;
      end_ = static_cast<std::size_t>(n);
    }
    // With a limit of 10, 4 taken and 8 buffered, only 6 are searched; the other 2 wait for the
    // next call.
    const std::size_t available = std::min(end_ - begin_, limit - taken);
    const char* start = buffer_.data() + begin_;
    const char* feed = static_cast<const char*>(std::memchr(start, '\n', available));
    const std::size_t count =
        feed != nullptr ? static_cast<std::size_t>(feed - start) + 1 : available;
    out.append(start, count);
    begin_ += count;
    taken += count;
    if (feed != nullptr) return {};
  }
  return {};
}

}  // namespace velorin
