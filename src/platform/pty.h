#pragma once

// Pseudo-terminals for agent sessions: open one of a given size, start a
// command on its child side as the leader of a new session with the terminal
// as its controlling terminal, read its output, write its input, resize it,
// and watch, signal and reap the child.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/os_error.h"
#include "base/result.h"

namespace velorin {

struct TerminalSize {
  std::uint16_t rows = 24;
  std::uint16_t columns = 80;
};

// What runs in the terminal. The environment is complete: the child gets
// exactly these "NAME=value" entries.
struct PtyCommand {
  std::filesystem::path program;  // an absolute path; no search is made
  std::vector<std::string> args;  // the arguments after argv[0]
  std::filesystem::path cwd;      // the working folder
  std::vector<std::string> env;   // "NAME=value" entries
};

// How a child ended.
struct ExitStatus {
  std::optional<int> code;  // the exit code, when it exited
  int signal = 0;           // the signal that ended it, otherwise

  bool success() const { return code == 0; }
  // "Success", "Exited with code 3" or "Terminated by SIGKILL (Killed)".
  std::string text() const;
  std::string message() const { return text(); }
};

// One end of the terminal's stream in this process (the output reader or the
// input writer). Owns its descriptor.
class PtyStream {
 public:
  PtyStream() = default;
  explicit PtyStream(int fd) : fd_(fd) {}
  PtyStream(PtyStream&& other) noexcept;
  PtyStream& operator=(PtyStream&& other) noexcept;
  PtyStream(const PtyStream&) = delete;
  PtyStream& operator=(const PtyStream&) = delete;
  ~PtyStream();

  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // Reads what is there (blocking until something is). 0 means the output
  // has ended: every holder of the child side has closed it, which Linux
  // reports on the controlling side as EIO. An interrupted read is repeated.
  // With `wait` false nothing there gives the error EAGAIN instead.
  Result<std::size_t, OsError> read(char* buffer, std::size_t size, bool wait = true);

  // Writes every byte (interrupted and partial writes are continued). While
  // the terminal takes no more, `give_up` (when given) is asked every 100
  // milliseconds; when it says so the write ends with ECANCELED, so a child
  // that never reads cannot hold the writer for ever.
  Status<OsError> write_all(std::string_view bytes, const std::function<bool()>& give_up = {});

 private:
  int fd_ = -1;
};

// A child started on a terminal. It is waited for only through this handle
// (never through a wait for any child); a handle dropped while its child has
// not been reaped kills and reaps it.
class PtyChild {
 public:
  PtyChild() = default;
  explicit PtyChild(pid_t pid) : pid_(pid) {}
  PtyChild(PtyChild&& other) noexcept;
  PtyChild& operator=(PtyChild&& other) noexcept;
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;
  ~PtyChild();

  // The child's process id; none for an empty handle.
  std::optional<pid_t> pid() const;
  // The exit status when the child has ended (reaping it), else none.
  Result<std::optional<ExitStatus>, OsError> try_wait();
  // Sends SIGKILL while the child is not reaped (so its pid cannot have been
  // reused); a reaped child is left alone.
  Status<OsError> kill();
  // Waits for the child to end and reaps it. A second call gives the same
  // status again.
  Result<ExitStatus, OsError> wait();

 private:
  void release();

  pid_t pid_ = 0;
  std::optional<ExitStatus> status_;
};

class Pty {
 public:
  // Opens a new pseudo-terminal of this size (pixel sizes 0). Its
  // descriptors in this process are close-on-exec, and the controlling side
  // does not block (the streams wait with poll instead).
  static Result<Pty, OsError> open(TerminalSize size);

  Pty() = default;
  Pty(Pty&& other) noexcept;
  Pty& operator=(Pty&& other) noexcept;
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  ~Pty();

  // A reader of the terminal's output, for another thread.
  Result<PtyStream, OsError> output_reader() const;
  // The writer of the terminal's input; it can be taken once.
  Result<PtyStream, OsError> take_input_writer();

  // Starts `command` on the child side. The child is prepared completely
  // before it is created: it leads a session of its own with the terminal as
  // its controlling terminal and standard streams, starts in the working
  // folder, with an empty signal mask and every signal at its default, and
  // holds no other descriptor of this process. It adopts what its
  // descendants leave without a parent (ChildSpawn::adopts_orphans), so that
  // whatever it started stays among its descendants while it runs, even
  // after leaving its session; and it is killed when the thread that
  // started it ends, which therefore waits for it.
  Result<PtyChild, OsError> spawn(const PtyCommand& command);

  // Closes this process's hold on the child side, so that the output ends
  // once the child's processes have closed theirs.
  void drop_child_side();

  Status<OsError> resize(TerminalSize size);

  int master_fd() const { return master_; }

 private:
  int master_ = -1;
  int child_side_ = -1;  // kept open until the child has started
  std::string child_path_;
  bool writer_taken_ = false;
};

}  // namespace velorin
