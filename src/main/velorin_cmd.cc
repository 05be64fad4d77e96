// velorin-cmd: runs one of the page's commands without a window.
//
//   velorin-cmd [--wait SECONDS] [--scan-first] COMMAND [JSON-ARGS]
//
// The core runs headless with the application's own folders and
// environment (HOME, XDG_*) and the language setting applied. Every event
// the core emits is printed as "event NAME PAYLOAD", every channel message as
// "channel PAYLOAD", and finally "ok REPLY" or "error MESSAGE" (compact
// JSON); the exit status is 0 or 1. A command that opens a channel keeps the
// driver alive until the channel closes, or until --wait SECONDS passes.
//
// --scan-first runs the scan command before COMMAND, printing its events but
// not its reply, so that commands working on the last Snapshot (validate,
// unvalidate) have one in this run. A failed scan ends the run with its
// error.

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_state.h"
#include "core/command_handler.h"
#include "core/headless_shell.h"
#include "build_config.h"
#include "commands/arguments.h"
#include "commands/context.h"
#include "commands/dispatcher.h"
#include "commands/runtime.h"
#include "platform/folders.h"
#include "base/json/json.h"

namespace velorin {
namespace {

constexpr const char* kUsage =
    "usage: velorin-cmd [--wait SECONDS] [--scan-first] COMMAND [JSON-ARGS]\n";

std::mutex print_mutex;

void print_line(const std::string& line) {
  std::lock_guard lock(print_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// What the driver waits for: the reply, then the end of every channel the
// command opened.
struct Waiting {
  std::mutex mutex;
  std::condition_variable changed;
  // The reply: ok and the JSON text, or the error message.
  std::optional<std::pair<bool, std::string>> reply;
  int open_channels = 0;
};

class Responder : public CommandResponder {
 public:
  explicit Responder(std::shared_ptr<Waiting> waiting) : waiting_(std::move(waiting)) {}
  void reply_ok(std::string json) override { answer(true, std::move(json)); }
  void reply_error(std::string message) override { answer(false, std::move(message)); }

 private:
  void answer(bool ok, std::string text) {
    std::lock_guard lock(waiting_->mutex);
    if (!waiting_->reply) waiting_->reply.emplace(ok, std::move(text));
    waiting_->changed.notify_all();
  }
  std::shared_ptr<Waiting> waiting_;
};

bool is_closing_message(std::string_view payload) {
  auto v = json::parse(payload);
  if (!v || !v->is_object()) return false;
  const json::Value* type = v->find("type");
  return type != nullptr && type->is_string() && type->text() == "closed";
}

[[noreturn]] void finish(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  // Work handed to other threads (a detached refresh, a job past --wait) is
  // not waited for.
  ::_exit(code);
}

[[noreturn]] void fail(const std::string& message) {
  print_line("error " + json::encode_compact(message));
  finish(1);
}

int run(int argc, char** argv) {
  std::optional<double> wait_seconds;
  bool scan_first = false;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--wait") {
      if (i + 1 >= argc) {
        std::fputs(kUsage, stderr);
        return 2;
      }
      char* end = nullptr;
      const double seconds = std::strtod(argv[++i], &end);
      if (end == argv[i] || *end != '\0' || !(seconds >= 0)) {
        std::fprintf(stderr, "--wait needs a number of seconds, not \"%s\"\n", argv[i]);
        return 2;
      }
      wait_seconds = seconds;
    } else if (arg == "--scan-first") {
      scan_first = true;
    } else {
      positional.emplace_back(arg);
    }
  }
  if (positional.empty() || positional.size() > 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string command = positional[0];
  const std::string args = positional.size() == 2 ? positional[1] : "{}";

  const std::string identifier = VELORIN_BUILD_IDENTIFIER;
  const auto home = home_folder();
  if (!home) fail("cannot find the home folder");
  const auto config = app_config_folder(identifier);
  if (!config) fail("cannot find the config folder");
  // Reads settings.json and applies its language, as the desktop start does.
  std::shared_ptr<AppState> state = new_app_state(*home, *config);

  auto waiting = std::make_shared<Waiting>();
  HeadlessShell shell([waiting](const PushedMessage& m) {
    if (m.kind == PushedMessage::Kind::Event) {
      print_line("event " + m.name + " " + m.payload);
      return;
    }
    print_line("channel " + m.payload);
    if (is_closing_message(m.payload)) {
      std::lock_guard lock(waiting->mutex);
      --waiting->open_channels;
      waiting->changed.notify_all();
    }
  });

  // Leaked on purpose: the process ends with _exit, whatever still runs.
  auto* runtime = new Runtime();
  auto* ctx = new CommandContext{
      shell, *state, *runtime, identifier, VELORIN_BUILD_VERSION, default_scan_steps(), {}};

  if (scan_first) {
    auto scanned = std::make_shared<Waiting>();
    if (!dispatch_command(
            *ctx, CommandRequest{"scan", "{}", std::make_shared<Responder>(scanned), nullptr})) {
      fail(unknown_command_error("scan"));
    }
    std::unique_lock lock(scanned->mutex);
    scanned->changed.wait(lock, [&] { return scanned->reply.has_value(); });
    if (!scanned->reply->first) fail(scanned->reply->second);
  }

  CommandRequest request;
  request.name = command;
  request.args_json = args;
  request.responder = std::make_shared<Responder>(waiting);
  request.open_channel = [waiting](std::uint64_t page_channel) {
    std::lock_guard lock(waiting->mutex);
    ++waiting->open_channels;
    return page_channel;
  };
  if (!dispatch_command(*ctx, std::move(request))) fail(unknown_command_error(command));

  const auto deadline =
      wait_seconds ? std::optional(std::chrono::steady_clock::now() +
                                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                       std::chrono::duration<double>(*wait_seconds)))
                   : std::nullopt;
  std::unique_lock lock(waiting->mutex);
  // A command that failed sends nothing more on its channels.
  auto done = [&] {
    return waiting->reply.has_value() && (!waiting->reply->first || waiting->open_channels <= 0);
  };
  if (deadline) {
    waiting->changed.wait_until(lock, *deadline, done);
  } else {
    waiting->changed.wait(lock, done);
  }
  if (!waiting->reply) {
    lock.unlock();
    fail("no reply within the --wait time");
  }
  const auto [ok, text] = *waiting->reply;
  lock.unlock();
  if (ok) {
    print_line("ok " + text);
    finish(0);
  }
  fail(text);
}

}  // namespace
}  // namespace velorin

int main(int argc, char** argv) {
  return velorin::run(argc, argv);
}
