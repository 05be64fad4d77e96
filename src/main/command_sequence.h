#pragma once

// The command driver's work: its command line, and a sequence of commands
// run in order in one process, each once the one before it has replied,
// with the lines it prints. velorin_cmd.cc describes the usage.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/command_handler.h"
#include "core/headless_shell.h"

namespace velorin {

struct SequenceStep {
  std::string name;
  std::string args = "{}";
  bool args_given = false;
  // A step run for the ones after it (--scan-first): its reply is not
  // printed, and its failure ends the run.
  bool preparatory = false;
};

struct DriverCommandLine {
  // --help, -h or the word help: print the usage.
  bool help = false;
  // --version: print the version.
  bool version = false;
  std::optional<double> wait_seconds;
  bool scan_first = false;
  std::vector<SequenceStep> steps;
};

// Reads the words after the program's name. A word starting with "{" or
// "[" (after blanks) is the JSON arguments of the command before it; a word
// starting with "--" is an option; the word help asks for the usage; any
// other word is a command name. The error is the usage problem's text.
Result<DriverCommandLine, std::string> read_driver_command_line(std::span<const std::string> words);

// The error for a command name that is not one of `names`: it suggests the
// nearest name when one is a slip away (a letter missing, extra, changed or
// two swapped), and otherwise says where the names are listed.
std::string unknown_name_error(std::string_view name, std::span<const std::string_view> names);

// One run of a sequence. Every line goes to `print` whole ("event NAME
// PAYLOAD", "channel PAYLOAD", "ok REPLY", "error MESSAGE"), from whichever
// thread pushes or answers.
class CommandSequence {
 public:
  using Print = std::function<void(const std::string& line)>;
  using Dispatch = std::function<bool(CommandRequest request)>;
  using Clock = std::chrono::steady_clock;

  explicit CommandSequence(Print print);
  CommandSequence(const CommandSequence&) = delete;
  CommandSequence& operator=(const CommandSequence&) = delete;

  // The sink of the headless shell: prints the message and notes the end of
  // a channel ({"type":"closed"}). Once `run` has returned nothing more is
  // printed, so its last line stays the last.
  void pushed(const PushedMessage& message);

  // Dispatches the steps in order, each once the one before has replied,
  // then waits until every channel of a command that succeeded has closed.
  // `deadline` (none: no limit) bounds the whole run: a step without a
  // reply by then gets `error "no reply within the --wait time"` and no
  // later step runs; channels still open then are left. Returns the exit
  // status: 0 when every step succeeded, else 1; a reply that tells of its
  // own failure (a tool run's "ok": false, a clean-up's failed steps) is a
  // step that failed. A name that `dispatch` does
  // not know fails its step with the unknown-command error.
  int run(const Dispatch& dispatch, const std::vector<SequenceStep>& steps,
          std::optional<Clock::time_point> deadline);

 private:
  // Shared with the responders, which may answer after the run has given
  // up on them.
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace velorin
