#include "platform/proc.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "base/i18n.h"
#include "base/os_error.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "platform/child_groups.h"
#include "platform/child_setup.h"

namespace velorin {
namespace {

using Clock = std::chrono::steady_clock;

// Where a bare program name is searched when the child gets no PATH at all;
// the same default the C library's exec functions use.
constexpr std::string_view kDefaultSearchPath = "/bin:/usr/bin";

constexpr std::size_t kReadChunk = 8 * 1024;

// The longest line handed to a line callback in one piece.
constexpr std::size_t kMaxLine = 64 * 1024;

RunError run_failure(int code) {
  return RunError{RunErrorKind::Os, code, os_error_text(code)};
}

RunError cancelled() {
  return RunError{RunErrorKind::Cancelled, 0, "cancelled"};
}

// Whether a cancel descriptor is readable now.
bool cancel_requested(int fd) {
  pollfd probe{fd, POLLIN, 0};
  return poll(&probe, 1, 0) > 0 && probe.revents != 0;
}

std::optional<std::string_view> environment_value(const std::vector<std::string>& entries,
                                                  std::string_view name) {
  for (const std::string& entry : entries) {
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
      return std::string_view(entry).substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

// The file a program text names. A text holding "/" is used as it is;
// otherwise the absolute entries of the child's PATH are tried in order, and
// the first executable regular file wins. Empty and relative entries are
// passed over: they would make the result depend on the current folder.
Result<std::string, int> resolve_program(std::string_view program,
                                         std::optional<std::string_view> search_path) {
  if (program.empty()) return Err{ENOENT};
  if (program.find('/') != std::string_view::npos) return std::string(program);
  const std::string_view folders = search_path.value_or(kDefaultSearchPath);
  bool denied = false;
  std::size_t start = 0;
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string_view::npos) end = folders.size();
    const std::string_view folder = folders.substr(start, end - start);
    start = end + 1;
    if (folder.empty() || folder.front() != '/') continue;
    std::string candidate(folder);
    if (candidate.back() != '/') candidate += '/';
    candidate += program;
    struct stat info;
    if (stat(candidate.c_str(), &info) != 0) {
      if (errno == EACCES) denied = true;
      continue;
    }
    if (S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0) return candidate;
    denied = true;
  }
  return Err{denied ? EACCES : ENOENT};
}

// A started child that this run alone waits for. Whatever way the run ends,
// the child is reaped before the run returns: a child still running then is
// killed first. The child leads a group of its own, kept from its start
// (platform/child_groups.h) until it is reaped, so that this process ending
// ends it too, and the group goes with its leader: whatever the child
// started in it is killed once the child ended, before the child is reaped,
// while the group's id can name no other group.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {
#ifdef SYS_pidfd_open
    pidfd_ = unique_fd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
#endif
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    kill_and_reap();
  }

  // Readable once the child has ended; invalid on kernels without pidfds,
  // where the run polls instead.
  int pidfd() const {
    return pidfd_.get();
  }
  bool reaped() const {
    return reaped_;
  }

  // Collects the child's status if it has ended, its group ended first. An
  // error means the status can no longer be had (something else reaped it).
  Status<int> try_reap() {
    if (reaped_) return {};
    siginfo_t info{};
    int r;
    do {
      // Looked at without reaping: the group's id stays the child's.
      r = waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
      int code = errno;
      reaped_ = true;  // nothing left to wait for
      forget_child_group(pid_);
      return Err{code};
    }
    if (info.si_pid == pid_) reap();
    return {};
  }

  // Kills the child with its group and waits for it. Failures are of no consequence here: the child
  // is gone either way.
  void kill_and_reap() {
    if (reaped_) return;
    // The pid cannot have been reused: this run has not reaped it yet.
    (void)kill(pid_, SIGKILL);
    reap();
  }

  std::optional<std::int32_t> exit_code() const {
    if (WIFEXITED(status_)) return WEXITSTATUS(status_);
    return std::nullopt;
  }

 private:
  // Ends the child's group, forgets it and waits for the child.
  void reap() {
    status_ = end_child_group_and_reap(pid_);
    reaped_ = true;
  }

  pid_t pid_;
  unique_fd pidfd_;
  bool reaped_ = false;
  int status_ = 0;
};

// Starts the child with the null device as standard input and the write ends
// of the two pipes as standard output and standard error.
Result<pid_t, int> spawn_child(std::string_view program, const std::vector<std::string>& args,
                               const std::optional<std::filesystem::path>& cwd, const EnvPairs& env,
                               const RunOptions& options, int out_fd, int err_fd) {
  std::vector<std::string> environment = child_environment(env, options.drop_inherited);
  auto resolved = resolve_program(program, environment_value(environment, "PATH"));
  if (!resolved) return Err{resolved.error()};

  return start_child(ChildSpawn{
      .path = *resolved,
      .argv0 = std::string(program),
      .args = args,
      .environment = environment,
      .streams = {ChildStream::opened("/dev/null", O_RDONLY), ChildStream::copy_of(out_fd),
                  ChildStream::copy_of(err_fd)},
      .cwd = cwd ? std::optional(cwd->string()) : std::nullopt,
      .kept_group = true,
      .data_limit = options.data_limit,
      .stack_limit = options.stack_limit,
      .dies_with_thread = true,
  });
}

// One output stream of the child, read as it arrives.
class StreamReader {
 public:
  StreamReader(unique_fd fd, const LineCallback* on_line, std::size_t limit,
               const std::function<void(std::string_view)>* on_bytes = nullptr)
      : fd_(std::move(fd)), on_line_(on_line), on_bytes_(on_bytes), limit_(limit) {
    int flags = fcntl(fd_.get(), F_GETFL);
    if (flags >= 0) (void)fcntl(fd_.get(), F_SETFL, flags | O_NONBLOCK);
  }

  bool open() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }

  // Takes what the pipe holds now. End of stream and read errors both end
  // the stream; the bytes read so far stand.
  void read_some() {
    std::array<char, kReadChunk> buffer;
    ssize_t n = ::read(fd_.get(), buffer.data(), buffer.size());
    if (n > 0) {
      take(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
      return;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    finish();
  }

  // Ends the stream where it stands; a last line without line feed is
  // handed on as it is.
  void finish() {
    fd_.reset();
    if (on_line_ != nullptr && !line_.empty()) emit_line();
  }

  std::string text(bool keep_bytes) const { return keep_bytes ? bytes_ : lossy_utf8(bytes_); }
  bool cut() const { return cut_; }

 private:
  void take(std::string_view chunk) {
    if (on_bytes_ != nullptr) {
      (*on_bytes_)(chunk);
      return;
    }
    // Past the limit the stream is drained and dropped.
    const std::size_t room = limit_ - std::min(limit_, bytes_.size());
    if (chunk.size() > room) cut_ = true;
    bytes_.append(chunk.substr(0, std::min(room, chunk.size())));
    if (on_line_ == nullptr) return;
    while (!chunk.empty()) {
      std::size_t feed = chunk.find('\n');
      const std::size_t line_room = kMaxLine - line_.size();
      if (feed == std::string_view::npos || feed >= line_room) {
        if (chunk.size() < line_room) {
          line_.append(chunk);
          return;
        }
        // A line without end is handed on in pieces rather than kept whole,
        // each cut between two characters.
        line_.append(chunk.substr(0, line_room));
        chunk.remove_prefix(line_room);
        const std::size_t carried = utf8_unfinished_tail(line_);
        std::string rest = line_.substr(line_.size() - carried);
        line_.resize(line_.size() - carried);
        emit_line();
        line_.append(rest);
        continue;
      }
      line_.append(chunk.substr(0, feed + 1));
      chunk.remove_prefix(feed + 1);
      emit_line();
    }
  }

  void emit_line() {
    std::string shown = remove_escape_sequences(lossy_utf8(line_));
    line_.clear();
    if (!shown.empty()) (*on_line_)(shown);
  }

  unique_fd fd_;
  const LineCallback* on_line_;
  // Takes the stream instead of the kept text.
  const std::function<void(std::string_view)>* on_bytes_;
  std::size_t limit_;
  bool cut_ = false;
  std::string bytes_;
  std::string line_;  // the line being assembled, reused for every line
};

Result<RunOutput, RunError> run_child(std::string_view program,
                                      const std::vector<std::string>& args,
                                      const std::optional<std::filesystem::path>& cwd,
                                      const EnvPairs& env, std::chrono::milliseconds timeout,
                                      const RunOptions& options, const LineCallback* on_line) {
  if (options.cancel_fd >= 0 && cancel_requested(options.cancel_fd)) return Err{cancelled()};
  unique_fd out_read, out_write, err_read, err_write;
  if (auto made = make_pipe(out_read, out_write); !made) return Err{run_failure(made.error())};
  if (auto made = make_pipe(err_read, err_write); !made) return Err{run_failure(made.error())};
  auto pid = spawn_child(program, args, cwd, env, options, out_write.get(), err_write.get());
  if (!pid) return Err{run_failure(pid.error())};
  Child child(*pid);
  if (options.on_started) options.on_started(*pid);
  out_write.reset();
  err_write.reset();

  StreamReader out(std::move(out_read), on_line, options.output_limit,
                   options.on_stdout ? &options.on_stdout : nullptr);
  StreamReader err(std::move(err_read), on_line, options.output_limit);
  const Clock::time_point deadline = Clock::now() + timeout;

  while (!(child.reaped() && !out.open() && !err.open())) {
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      // A descendant outside the child's group still holds a pipe: stop
      // reading.
      if (child.reaped()) break;
      child.kill_and_reap();
      return Err{RunError{RunErrorKind::TimedOut, 0, did_not_finish_message(program, timeout)}};
    }
    std::array<pollfd, 4> fds{};
    std::array<StreamReader*, 4> readers{};
    nfds_t count = 0;
    for (StreamReader* reader : {&out, &err}) {
      if (!reader->open()) continue;
      readers[count] = reader;
      fds[count++] = pollfd{reader->fd(), POLLIN, 0};
    }
    const nfds_t cancel_at = count;
    if (options.cancel_fd >= 0) fds[count++] = pollfd{options.cancel_fd, POLLIN, 0};
    const bool watch_child = !child.reaped();
    const bool child_has_pidfd = watch_child && child.pidfd() >= 0;
    if (child_has_pidfd) fds[count++] = pollfd{child.pidfd(), POLLIN, 0};
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    // Without a pidfd the child's end is noticed by looking now and then.
    if (watch_child && !child_has_pidfd) wait = std::min(wait, std::chrono::milliseconds(10));
    if (poll(fds.data(), count, static_cast<int>(wait.count())) < 0) {
      if (errno == EINTR) continue;
      return Err{run_failure(errno)};  // the child is killed and reaped on the way out
    }
    if (options.cancel_fd >= 0 && fds[cancel_at].revents != 0) {
      child.kill_and_reap();
      return Err{cancelled()};
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (readers[i] != nullptr && fds[i].revents != 0) readers[i]->read_some();
    }
    if (watch_child && (!child_has_pidfd || fds[count - 1].revents != 0)) {
      if (auto reaped = child.try_reap(); !reaped) return Err{run_failure(reaped.error())};
    }
  }
  if (out.open()) out.finish();
  if (err.open()) err.finish();
  return RunOutput{out.text(options.keep_bytes), err.text(options.keep_bytes), child.exit_code(),
                   out.cut(), err.cut()};
}

bool in_range(unsigned char c, unsigned char low, unsigned char high) {
  return c >= low && c <= high;
}

// The length of the escape sequence that starts at `at` (an ESC), or 0.
std::size_t escape_length(std::string_view text, std::size_t at) {
  const std::size_t n = text.size();
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  if (at + 1 >= n) return 0;
  const unsigned char kind = byte(at + 1);
  if (kind == '[') {
    std::size_t i = at + 2;
    while (i < n && in_range(byte(i), 0x30, 0x3F)) ++i;  // parameters
    while (i < n && in_range(byte(i), 0x20, 0x2F)) ++i;  // intermediates
    if (i < n && in_range(byte(i), 0x40, 0x7E)) return i + 1 - at;
  } else if (kind == ']') {
    std::size_t i = at + 2;
    while (i < n && byte(i) != 0x07 && byte(i) != 0x1B) ++i;
    if (i < n && byte(i) == 0x07) return i + 1 - at;
    if (i + 1 < n && byte(i) == 0x1B && byte(i + 1) == '\\') return i + 2 - at;
  }
  // Also what is left of a control sequence or command that never ends.
  if (in_range(kind, 0x40, 0x5F)) return 2;
  return 0;
}

}  // namespace

std::string remove_escape_sequences(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t next = text.find('\x1b', i);
    if (next == std::string_view::npos) {
      kept.append(text.substr(i));
      break;
    }
    kept.append(text.substr(i, next - i));
    const std::size_t length = escape_length(text, next);
    if (length == 0) {
      kept += '\x1b';
      i = next + 1;
    } else {
      i = next + length;
    }
  }
  return kept;
}

std::string did_not_finish_message(std::string_view program, std::chrono::milliseconds timeout) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout).count();
  return translate("{} did not finish within {} s", program, seconds);
}

Result<RunOutput, RunError> run_with_timeout(std::string_view program,
                                             const std::vector<std::string>& args,
                                             const std::optional<std::filesystem::path>& cwd,
                                             const EnvPairs& env, std::chrono::milliseconds timeout,
                                             const RunOptions& options) {
  return run_child(program, args, cwd, env, timeout, options, nullptr);
}

Result<RunOutput, RunError> run_streaming_with_timeout(
    std::string_view program, const std::vector<std::string>& args, const EnvPairs& env,
    std::chrono::milliseconds timeout, const LineCallback& on_line, const RunOptions& options) {
  return run_child(program, args, std::nullopt, env, timeout, options,
                   on_line ? &on_line : nullptr);
}

void ignore_sigpipe() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  (void)sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace velorin
