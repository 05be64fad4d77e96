#pragma once

// Short-lived child processes: git, the agents' command-line tools, the
// package managers, installer scripts and the login shell. A run starts one
// child from an argument vector (never through a shell string), with the null
// device as standard input and both outputs captured, waits for it at most a
// given time and returns both outputs as text with the exit code.
//
// Every run's child leads a process group of its own, kept among the child
// groups (platform/child_groups.h) while it runs, and is killed when the
// running thread ends (the parent-death signal), so that nothing a run
// starts outlives the run or the program: a time-out, a cancel and every
// end of the run end the whole group (a login shell's profile, git's own
// gits in submodules, an installer's pipeline), and every way out of the
// program ends every group still kept, SIGKILL included.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "platform/env_pairs.h"

namespace velorin {

// The result of a finished run. A non-zero or absent code is no error of the
// run: callers decide what it means.
struct RunOutput {
  std::string stdout_text;           // standard output, invalid UTF-8 replaced by U+FFFD
  std::string stderr_text;           // standard error, the same
  std::optional<std::int32_t> code;  // 0 to 255; absent when a signal ended the child
  // Whether the stream held more than the run keeps (`RunOptions`); the
  // text is then the start of it.
  bool stdout_cut = false;
  bool stderr_cut = false;
};

// What a run keeps of each output stream by default. Readers only need the
// start of what a tool prints; a child that floods its output is drained to
// its end (or its time-out) without the program's memory growing with it.
inline constexpr std::size_t kDefaultOutputLimit = 8u << 20;

enum class RunErrorKind {
  Os,            // the operating system refused (start, wait)
  TimedOut,      // the child outlived its time-out and was killed
  InvalidInput,  // the run could not be prepared from its inputs
  Cancelled,     // the run was ended through its cancel descriptor
};

// Why a run produced no output. Its text is the system's description of an
// OS error, or the translated time-out message; `message()` lets it be a
// `translate` argument as it is.
struct RunError {
  RunErrorKind kind = RunErrorKind::Os;
  int os_code = 0;  // the error number for RunErrorKind::Os
  std::string text;

  const std::string& message() const { return text; }
};

// Finer control of one run, for callers that must shape the child's
// environment exactly or read bytes that are not text.
struct RunOptions {
  // Inherited variables whose name this accepts are not passed to the
  // child; the `env` pairs are applied afterwards and always reach it.
  std::function<bool(std::string_view name)> drop_inherited;
  // Both outputs keep their bytes exactly as read (no U+FFFD replacement).
  bool keep_bytes = false;
  // Bytes kept of standard output and of standard error, each.
  std::size_t output_limit = kDefaultOutputLimit;
  // A bound in bytes on the memory the child allocates (RLIMIT_DATA), so
  // that input which makes it allocate without end costs bounded memory;
  // the child then fails as it would on a machine without more.
  std::optional<std::uint64_t> data_limit;
  // The child's stack limit in bytes (RLIMIT_STACK, the soft one), which is
  // also the size of its threads' stacks: a fixed one keeps a limit the
  // user raised from multiplying what the child's threads take of its
  // memory bound. Never above this process's hard limit.
  std::optional<std::uint64_t> stack_limit;
  // When set, standard output is handed to it as it arrives, in pieces cut
  // anywhere, on the running thread, and is not kept: the run's text stays
  // empty and is never cut, however much the child prints (a line callback
  // then gets standard error alone).
  std::function<void(std::string_view bytes)> on_stdout;
  // A descriptor that becomes readable when the run must end at once (the
  // program is ending): the child is then killed with its group and
  // reaped, and the run fails as cancelled. A
  // descriptor readable already starts nothing. -1: none.
  int cancel_fd = -1;
  // Called on the running thread with the child's process id once it has
  // started (also the id of its group).
  std::function<void(pid_t pid)> on_started;
};

// Called with each output line of a streaming run, escape sequences removed.
// It is called on the running thread, only while the run lasts.
using LineCallback = std::function<void(const std::string& line)>;

// Runs `program` with `args`. A program text without "/" is looked up in the
// PATH the child receives (the last "PATH" pair of `env`, else the inherited
// one); empty and relative PATH entries are never searched. The child starts
// in `cwd` when given, with this process's environment plus the `env` pairs
// applied in order (a pair replaces an inherited variable of the same name).
//
// After `timeout` a child that is still running is killed with its process
// group and reaped, and the run fails with "{} did not finish
// within {} s". Reading the output is bounded by the same time-out: when the
// child has ended but a descendant still holds a pipe open, the run returns
// what was read by then.
// `options` shape the run (see RunOptions).
Result<RunOutput, RunError> run_with_timeout(std::string_view program,
                                             const std::vector<std::string>& args,
                                             const std::optional<std::filesystem::path>& cwd,
                                             const EnvPairs& env, std::chrono::milliseconds timeout,
                                             const RunOptions& options = {});

// The same run in the current folder, also handing each output line of
// either stream to `on_line` as soon as it is complete. A line keeps its line
// feed; carriage returns are ordinary bytes. Terminal escape sequences are
// removed from what `on_line` receives (lines left empty are not passed on);
// the returned texts keep them. A line longer than 64 KiB is handed on in
// pieces of at most that size, each cut between two characters.
Result<RunOutput, RunError> run_streaming_with_timeout(
    std::string_view program, const std::vector<std::string>& args, const EnvPairs& env,
    std::chrono::milliseconds timeout, const LineCallback& on_line, const RunOptions& options = {});

// Removes terminal escape sequences from a text: control sequences (ESC "["
// parameters, intermediates and one final byte), operating-system commands
// (ESC "]" up to a bell or ESC "\") and two-byte escapes (ESC and one byte
// from "@" to "_"). Where a sequence is cut short, the shorter forms apply in
// that order, so an unfinished control sequence loses only its ESC "[".
std::string remove_escape_sequences(std::string_view text);

// "{} did not finish within {} s" for a program and a time-out, in the
// current language; the fraction of a second is not shown.
std::string did_not_finish_message(std::string_view program, std::chrono::milliseconds timeout);

// Makes a write to a closed pipe an EPIPE error instead of the end of this
// process. Program entry calls it once, before any thread starts; children
// get the default disposition back.
void ignore_sigpipe();

}  // namespace velorin
