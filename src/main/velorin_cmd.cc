// velorin-cmd: runs the page's commands without a window, with the core
// composed headless exactly as the desktop start composes it (the
// application's folders and environment, the language setting applied).
// What it does for its user, its options and its exit statuses are written
// once, in its usage below (kUsage and kHelp, printed by --help).

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "base/json/json.h"
#include "base/os_error.h"
#include "build_config.h"
#include "commands/arguments.h"
#include "commands/command_table.h"
#include "core/headless_shell.h"
#include "main/command_sequence.h"
#include "main/composition.h"
#include "platform/allocator.h"
#include "platform/child_groups.h"
#include "platform/child_keeper.h"
#include "platform/file_lock.h"
#include "platform/login_path.h"
#include "platform/proc.h"
#include "sessions/quit.h"

namespace velorin {
namespace {

constexpr std::string_view kUsage =
    "usage: velorin-cmd [--wait SECONDS] [--scan-first] COMMAND [JSON-ARGS] "
    "[COMMAND [JSON-ARGS]]...\n"
    "       velorin-cmd --help | help\n"
    "       velorin-cmd --version\n";

constexpr std::string_view kHelp =
    "\n"
    "Runs commands of Velorin's page without a window, over the application's\n"
    "own folders and environment (HOME, XDG_*), with its language setting.\n"
    "\n"
    "A word starting with \"{\" or \"[\" is the JSON arguments of the command\n"
    "before it, a word starting with \"--\" an option, any other word a command\n"
    "name. A command without JSON arguments gets {}, so the next command's name\n"
    "may follow it directly:\n"
    "\n"
    "  velorin-cmd scan validate '{\"ids\":[\"FINDING-ID\"]}' get_snapshot\n"
    "\n"
    "The names are checked first: with an unknown one, no command runs, and\n"
    "the error suggests the nearest name. The commands run in order in this\n"
    "one process, each once the one before it has replied; a command's\n"
    "message channel stays open while the later ones run\n"
    "(start a terminal, then send it input, resize it, stop it). Prints every\n"
    "event the core pushes as \"event NAME PAYLOAD\", every channel message as\n"
    "\"channel PAYLOAD\" and each reply, as it arrives, as \"ok REPLY\" or\n"
    "\"error MESSAGE\" (compact JSON); after the last reply, waits until the\n"
    "channels of the commands that succeeded have closed. On the way out,\n"
    "however the run ends, every session it started is ended with its whole\n"
    "process tree and saved, and every git and tool process it started is\n"
    "killed.\n"
    "\n"
    "  --wait SECONDS  bound the whole run: a command without a reply by then\n"
    "                  gets error \"no reply within the --wait time\" and the run\n"
    "                  ends; open channels are not waited for\n"
    "  --scan-first    scan before the first command, printing its events but\n"
    "                  not its reply, so that validate, unvalidate, plan_removal\n"
    "                  and remove have a scan; a failed scan ends the run\n"
    "  --help, help    print this text\n"
    "  --version       print the version\n"
    "\n"
    "Exit status: 0 when every command succeeded, and after --help or\n"
    "--version; 1 when any failed (its error, or a reply that tells of its own\n"
    "failure: \"ok\": false, a clean-up's failed steps), replied too late, was\n"
    "unknown or had arguments that are not valid JSON, or when standard output\n"
    "could not take every line; 2 for a malformed\n"
    "command line (no command, JSON arguments with no command before them, an\n"
    "unknown option, --wait without a number of seconds), and nothing runs;\n"
    "128 + N when signal N (SIGINT, SIGTERM, SIGHUP, SIGQUIT) ended the run.\n"
    "\n"
    "Commands: ";

std::mutex print_mutex;
// The first error of a write to standard output (0: none). A reply that
// never arrived is no success, whatever the commands did.
std::atomic<int> output_error{0};

[[noreturn]] void finish(int code);

// Standard output is gone (its reader closed it, or it takes nothing): the
// run ends with status 1 through its usual way out, on a thread of its own,
// since the printing thread may hold what the way out waits for.
void note_output_error() {
  int none = 0;
  if (!output_error.compare_exchange_strong(none, errno != 0 ? errno : EIO)) return;
  try {
    std::thread([] { finish(1); }).detach();
  } catch (const std::system_error&) {
    // Without a thread the run ends at its next way out, still with 1.
  }
}

void print_line(const std::string& line) {
  std::lock_guard lock(print_mutex);
  // Nothing more reaches a reader that is gone.
  if (output_error.load() != 0) return;
  errno = 0;
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) note_output_error();
}

// The composition once it is attached; read by whichever way out comes
// first.
std::atomic<Composition*> attached_app{nullptr};

[[noreturn]] void finish(int code) {
  // The first way out ends the sessions and the process; a second one
  // (a signal while the run ends) waits here for it.
  static std::mutex exit_mutex;
  // The git and tool runs going now lead groups of their own, which an
  // interrupt typed in the terminal does not reach, and the pool may start
  // more while the sessions end: all of them end with the run, those that
  // start from now on at once.
  end_child_groups();
  // Nothing waits for another process's file lock any more: a command
  // still waiting gives up, and the final saves take a free lock or say
  // they could not.
  stop_lock_waits();
  exit_mutex.lock();
  // Every session ends as at the end of the user's session: the quit is
  // decided, no session can start, the terminals stop and what they
  // changed is saved.
  if (Composition* app = attached_app.load()) app->end_sessions_now();
  // A tool search may be asking the login shell for its PATH: the user's
  // profile must not outlive the run.
  end_login_shell_probe();
  {
    std::lock_guard lock(print_mutex);
    errno = 0;
    if (output_error.load() == 0 && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
      int none = 0;
      output_error.compare_exchange_strong(none, errno != 0 ? errno : EIO);
    }
  }
  if (const int error = output_error.load(); error != 0) {
    std::fprintf(stderr, "velorin-cmd: cannot write to standard output: %s\n",
                 os_error_text(error).c_str());
    if (code == 0) code = 1;
  }
  std::fflush(stderr);
  // Work handed to other threads (a detached refresh, a job past --wait) is
  // not waited for.
  ::_exit(code);
}

// The signals that end a run from outside: an interrupt, a termination, the
// driver's terminal closing (SIGHUP) and a quit from the keyboard (SIGQUIT).
// They are taken by a thread of their own, blocked everywhere else (threads
// started later inherit the mask; child processes get the default mask
// back when they start), so that they end the run through `finish`, exit
// status 128 + the signal, instead of killing the driver with its sessions
// left running.
void take_exit_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&signals, signal);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([signals] {
    int taken = 0;
    while (sigwait(&signals, &taken) != 0) {
    }
    finish(128 + taken);
  }).detach();
}

std::string command_list() {
  std::string list;
  for (const auto name : command_names()) {
    if (!list.empty()) list += ", ";
    list += name;
  }
  return list;
}

int run(int argc, char** argv) {
  const std::vector<std::string> words(argv + 1, argv + argc);
  auto read = read_driver_command_line(words);
  if (!read) {
    std::fprintf(stderr, "velorin-cmd: %s\n", read.error().c_str());
    std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);
    return 2;
  }
  const DriverCommandLine line = std::move(*read);
  if (line.help) {
    std::string text(kUsage);
    text += kHelp;
    text += command_list() + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  if (line.version) {
    print_line("velorin-cmd " VELORIN_BUILD_VERSION);
    return 0;
  }
  // Every name is checked before anything runs.
  for (const auto& step : line.steps) {
    if (find_command(step.name) == nullptr) {
      const std::vector<std::string_view> names = command_names();
      print_line("error " + json::encode_compact(unknown_name_error(step.name, names)));
      return 1;
    }
  }

  using Clock = CommandSequence::Clock;
  std::optional<Clock::time_point> deadline;
  if (line.wait_seconds) {
    deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(*line.wait_seconds));
  }

  // Before any child starts: nothing the children start outlives the run,
  // however it ends.
  if (auto keeper = start_child_keeper(); !keeper) {
    std::fprintf(stderr, "velorin-cmd: %s\n", keeper.error().c_str());
  }
  take_exit_signals();
  // Never destroyed: the process ends with _exit, whatever still runs.
  auto* sequence = new CommandSequence(print_line);
  auto* shell = new HeadlessShell([sequence](const PushedMessage& m) { sequence->pushed(m); });
  auto* app = new Composition();
  if (auto attached = app->attach_headless(*shell); !attached) {
    print_line("error " + json::encode_compact(attached.error()));
    return 1;
  }
  attached_app.store(app);
  // The sessions this run starts are followed as the window follows its
  // own: their statuses saved, and a record that vanished from the file
  // recorded again while its agent runs.
  if (auto sessions = app->sessions()) {
    if (auto spawned = spawn_session_status_thread(sessions); !spawned) {
      std::fprintf(stderr, "velorin-cmd: cannot follow the sessions: %s\n",
                   spawned.error().c_str());
    }
  }
  return sequence->run([app](CommandRequest request) { return app->dispatch(std::move(request)); },
                       line.steps, deadline);
}

}  // namespace
}  // namespace velorin

int main(int argc, char** argv) {
  velorin::tune_allocator();
  // A reader that goes away makes a write fail instead of killing the run
  // before it ends its sessions and child groups.
  velorin::ignore_sigpipe();
  velorin::finish(velorin::run(argc, argv));
}
