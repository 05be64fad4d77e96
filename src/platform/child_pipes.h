#pragma once

// A child process that is talked to over pipes: its standard input and
// standard output are pipes held by this process, standard error goes to the
// null device. Unlike a run with a time-out, the caller drives the exchange;
// the child is killed and reaped when the owner lets go of it, whatever it
// did with its pipes. As a run's child, it leads a process group of its own,
// kept among the child groups (platform/child_groups.h), which ends with it,
// and it is killed when the thread that started it ends: that thread lets go
// of it.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/os_error.h"
#include "base/result.h"
#include "base/unique_fd.h"
#include "platform/proc.h"

namespace velorin {

// One end of a pipe, closed when it goes away.
using PipeEnd = unique_fd;

class PipedChild {
 public:
  PipedChild(PipedChild&& other) noexcept;
  PipedChild& operator=(PipedChild&&) = delete;
  PipedChild(const PipedChild&) = delete;
  // Kills and reaps the child unless that was done already.
  ~PipedChild();

  pid_t pid() const { return pid_; }
  // The write end of the child's standard input and the read end of its
  // standard output, both non-blocking and close-on-exec. Each can be taken
  // once; an end already taken is invalid.
  PipeEnd take_stdin() { return std::move(stdin_); }
  PipeEnd take_stdout() { return std::move(stdout_); }

  // Kills the child with its process group and waits for it. A child that
  // has already ended is only reaped, its group ended first.
  void kill_and_reap();

 private:
  friend Result<PipedChild, OsError> start_piped_child(const std::filesystem::path&,
                                                       const std::vector<std::string>&,
                                                       const EnvPairs&);
  PipedChild(pid_t pid, PipeEnd in, PipeEnd out)
      : pid_(pid), stdin_(std::move(in)), stdout_(std::move(out)) {}

  pid_t pid_ = -1;
  PipeEnd stdin_;
  PipeEnd stdout_;
};

// Starts `program` (a path, not searched) with `args`, this process's
// environment plus the `env` pairs (a pair replaces an inherited variable),
// in the current folder. The child gets an empty signal mask and the default
// SIGPIPE action.
Result<PipedChild, OsError> start_piped_child(const std::filesystem::path& program,
                                              const std::vector<std::string>& args,
                                              const EnvPairs& env);

// Writes all bytes to a non-blocking pipe, waiting for room until the
// deadline. Fails with the system's error (EPIPE when the reader is gone,
// ETIMEDOUT at the deadline). SIGPIPE is held back for the writing thread,
// so a closed pipe is an error rather than the end of the process.
Status<int> write_to_pipe(int fd, std::string_view bytes,
                          std::chrono::steady_clock::time_point deadline);

// Reads a non-blocking pipe through one fixed buffer, so that what was read
// ahead for one line serves the next.
class PipeLineReader {
 public:
  PipeLineReader(int fd, std::size_t buffer_size);

  // Appends bytes to `out` up to and including the next line feed, or until
  // `limit` bytes were taken, or the output ends, whichever comes first (so
  // an empty `out` means the end of the output). Fails with the system's
  // error, ETIMEDOUT once the deadline passes.
  Status<int> read_line(std::string& out, std::size_t limit,
                        std::chrono::steady_clock::time_point deadline);

 private:
  int fd_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;
};

}  // namespace velorin
