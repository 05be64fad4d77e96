/*
 * Runs a command on a pseudo-terminal and tracks its end. Pty::open makes the controlling side
 * non-blocking and holds the child side open; spawn starts the command on that side by its path,
 * and drop_child_side then lets the output end. The streams are duplicates of the controlling
 * descriptor, so they share its non-blocking flag and sleep in poll instead of in read or write.
 * PtyChild keeps the pid and, once the child is reaped, its status, which from then on answers in
 * place of the pid.
 */
#include "platform/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/child_setup.h"

namespace velorin {
namespace {

// The field becomes -1 before the close, so a second call does nothing. The number may belong to
// another file by then.
void close_fd(int& fd) {
  if (fd >= 0) ::close(std::exchange(fd, -1));
}

winsize window_size(TerminalSize size) {
  winsize ws{};
  ws.ws_row = size.rows;
  ws.ws_col = size.columns;
  return ws;
}

// The waits here don't ask for stopped children, so a status means an exit or a fatal signal. The
// code stays empty for a signal, which is how text() tells them apart.
ExitStatus status_from_wait(int status) {
  ExitStatus exit;
  if (WIFEXITED(status)) {
    exit.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    exit.signal = WTERMSIG(status);
  }
  return exit;
}

}  // namespace

std::string ExitStatus::text() const {
  // Tests that a code is present, not that it is non-zero: code 0 enters here too.
  if (code) return *code == 0 ? "Success" : "Exited with code " + std::to_string(*code);
  // Both calls give null for a signal without a name; the text is then only "Terminated by signal"
  // and the number. For 9 the name is "KILL", hence the added "SIG".
  const char* name = sigabbrev_np(signal);
  const char* description = sigdescr_np(signal);
  std::string text = "Terminated by ";
  text += name ? std::string("SIG") + name : "signal " + std::to_string(signal);
  if (description) text += std::string(" (") + description + ")";
  return text;
}

// ---------------------------------------------------------------------------
// PtyStream

PtyStream::PtyStream(PtyStream&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

PtyStream& PtyStream::operator=(PtyStream&& other) noexcept {
  if (this != &other) {
    close_fd(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

PtyStream::~PtyStream() {
  close_fd(fd_);
}

namespace {

// Waits until the descriptor is ready for `events` or `wait_ms` passes.
void await(int fd, short events, int wait_ms) {
  // The result can be ignored because both callers try their read or write again, and that call
  // reports the real state.
  pollfd entry{fd, events, 0};
  (void)poll(&entry, 1, wait_ms);
}

}  // namespace

Result<std::size_t, OsError> PtyStream::read(char* buffer, std::size_t size, bool wait) {
  while (true) {
    const ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN && wait) {
      await(fd_, POLLIN, -1);
      continue;
    }
    if (errno == EIO) return std::size_t{0};  // the child side is closed everywhere
    return Err{OsError::last()};
  }
}

Status<OsError> PtyStream::write_all(std::string_view bytes, const std::function<bool()>& give_up) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        // Asked before each wait, the first included. Bytes already written stay written, and the
        // error doesn't say how many.
        if (give_up && give_up()) return Err{OsError{ECANCELED}};
        await(fd_, POLLOUT, give_up ? 100 : -1);
        continue;
      }
      return Err{OsError::last()};
    }
    // A partial write of 4 bytes out of 10 leaves 6 for the next round.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// ---------------------------------------------------------------------------
// PtyChild

PtyChild::PtyChild(PtyChild&& other) noexcept
    : pid_(std::exchange(other.pid_, 0)), status_(std::move(other.status_)) {}

PtyChild& PtyChild::operator=(PtyChild&& other) noexcept {
  if (this != &other) {
    // Ends and reaps the child held so far, since its pid is overwritten next.
    release();
    pid_ = std::exchange(other.pid_, 0);
    status_ = std::move(other.status_);
  }
  return *this;
}

PtyChild::~PtyChild() {
  release();
}

void PtyChild::release() {
  // Never leave a zombie behind: a child nobody reaped is ended here.
  if (pid_ > 0 && !status_) {
    (void)kill();
    (void)wait();
  }
  pid_ = 0;
}

std::optional<pid_t> PtyChild::pid() const {
  if (pid_ <= 0) return std::nullopt;
  return pid_;
}

Result<std::optional<ExitStatus>, OsError> PtyChild::try_wait() {
  // A reaped pid may name another process, so the stored status must answer before waitpid is
  // reached.
  if (status_) return std::optional<ExitStatus>(status_);
  if (pid_ <= 0) return Err{OsError{ECHILD}};
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return Err{OsError::last()};
  // Zero means the child still runs: a success holding no status, not an error.
  if (r == 0) return std::optional<ExitStatus>();
  status_ = status_from_wait(status);
  return std::optional<ExitStatus>(status_);
}

Status<OsError> PtyChild::kill() {
  // The pid check also keeps 0 from reaching ::kill, where it would signal this process's whole
  // group.
  if (status_ || pid_ <= 0) return {};
  // Not reaped yet, so the pid still names this child.
  if (::kill(pid_, SIGKILL) != 0 && errno != ESRCH) return Err{OsError::last()};
  return {};
}

Result<ExitStatus, OsError> PtyChild::wait() {
  if (status_) return *status_;
  // waitpid with pid 0 would reap some other child of this process group.
  if (pid_ <= 0) return Err{OsError{ECHILD}};
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return Err{OsError::last()};
  // Storing the status marks the child as reaped, so kill() and release() leave the pid alone from
  // here on.
  status_ = status_from_wait(status);
  return *status_;
}

// ---------------------------------------------------------------------------
// Pty

Pty::Pty(Pty&& other) noexcept
    : master_(std::exchange(other.master_, -1)),
      child_side_(std::exchange(other.child_side_, -1)),
      child_path_(std::move(other.child_path_)),
      writer_taken_(other.writer_taken_) {}

Pty& Pty::operator=(Pty&& other) noexcept {
  if (this != &other) {
    close_fd(master_);
    close_fd(child_side_);
    master_ = std::exchange(other.master_, -1);
    child_side_ = std::exchange(other.child_side_, -1);
    child_path_ = std::move(other.child_path_);
    writer_taken_ = other.writer_taken_;
  }
  return *this;
}

Pty::~Pty() {
  // Streams already handed out have their own descriptors and keep working after this.
  close_fd(master_);
  close_fd(child_side_);
}

Result<Pty, OsError> Pty::open(TerminalSize size) {
  Pty pty;
  pty.master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (pty.master_ < 0) return Err{OsError::last()};
  // Must come before the child side is opened, which fails while it is locked. On an early return
  // the destructor of `pty` closes what was opened.
  if (grantpt(pty.master_) != 0 || unlockpt(pty.master_) != 0) return Err{OsError::last()};
  char name[128];
  if (int rc = ptsname_r(pty.master_, name, sizeof name); rc != 0) return Err{OsError{rc}};
  pty.child_path_ = name;
  // The flag belongs to the open file description, which duplicates share, so setting it once
  // covers the streams made later.
  const int flags = fcntl(pty.master_, F_GETFL);
  if (flags < 0 || fcntl(pty.master_, F_SETFL, flags | O_NONBLOCK) != 0)
    return Err{OsError::last()};
  const winsize ws = window_size(size);
  if (ioctl(pty.master_, TIOCSWINSZ, &ws) != 0) return Err{OsError::last()};
  // Held until the child has started: without any holder of the child side
  // a read on the controlling side fails at once.
  pty.child_side_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (pty.child_side_ < 0) return Err{OsError::last()};
  return pty;
}

Result<PtyStream, OsError> Pty::output_reader() const {
  // Several readers share one stream: each byte reaches only one of them.
  const int fd = fcntl(master_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return Err{OsError::last()};
  return PtyStream(fd);
}

Result<PtyStream, OsError> Pty::take_input_writer() {
  if (writer_taken_) return Err{OsError{EBUSY}};
  const int fd = fcntl(master_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return Err{OsError::last()};
  // Set only after the duplicate exists, so a failed call can be repeated. It stays set when the
  // writer is closed.
  writer_taken_ = true;
  return PtyStream(fd);
}

Result<PtyChild, OsError> Pty::spawn(const PtyCommand& command) {
  if (child_path_.empty()) return Err{OsError{EBADF}};
  const std::string program = command.program.string();
  // Input opens the terminal by path and the other two streams copy it, so child_side_ isn't
  // handed over. An empty cwd is passed as none.
  auto pid = start_child(ChildSpawn{
      .path = program,
      .argv0 = program,
      .args = command.args,
      .environment = command.env,
      .streams = {ChildStream::opened(child_path_.c_str(), O_RDWR),
                  ChildStream::copy_of(STDIN_FILENO), ChildStream::copy_of(STDIN_FILENO)},
      .cwd = command.cwd.empty() ? std::nullopt : std::optional(command.cwd.string()),
      .terminal_session = true,
      .dies_with_thread = true,
      .adopts_orphans = true,
  });
  if (!pid) return Err{OsError{pid.error()}};
  return PtyChild(*pid);
}

void Pty::drop_child_side() {
  // Call it after spawn. While this stays open, a reader waits on after the child has gone instead
  // of getting 0.
  close_fd(child_side_);
}

Status<OsError> Pty::resize(TerminalSize size) {
  const winsize ws = window_size(size);
  // When the size changes, the kernel sends SIGWINCH to the terminal's foreground process group.
  if (ioctl(master_, TIOCSWINSZ, &ws) != 0) return Err{OsError::last()};
  return {};
}

}  // namespace velorin
