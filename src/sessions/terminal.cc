#include "sessions/terminal.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/base64.h"
#include "base/diagnostics.h"
#include "base/i18n.h"
#include "base/json/json.h"
#include "base/os_error.h"
#include "base/unique_fd.h"
#include "core/shell.h"
#include "platform/thread_name.h"
#include "sessions/process_tree.h"

namespace velorin {
namespace {

// A terminal hands over at most a few KB per read. Once a read shows that
// output streams, what follows within this time goes into the same message,
// so a flood is a few hundred messages rather than one per read; a short
// echo or a redraw goes at once.
constexpr std::size_t kStreamingRead = 2048;
constexpr auto kGatherTime = std::chrono::milliseconds(4);
// Without the kernel's word on the agent's end, the agent and its process
// set are looked at this often.
constexpr auto kMonitorInterval = std::chrono::milliseconds(100);
// With it, the process set is followed this often while the agent runs:
// each time a few small reads per member, so that a process that leaves
// the agent's session is known before its parent goes.
constexpr auto kFollowInterval = std::chrono::milliseconds(200);
// What the reader still takes from the terminal after it was told to end:
// the output already buffered, but never an endless stream from a process
// the session lost track of.
constexpr std::size_t kDrainBytes = 1u << 20;

// Tells the output reader that the owner has finished with the terminal:
// a flag it looks at between reads, and a descriptor that wakes it from poll.
class Wakeup {
 public:
  Wakeup() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~Wakeup() {
    if (fd_ >= 0) ::close(fd_);
  }
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;
  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  bool posted() const { return posted_.load(); }
  void post() {
    posted_ = true;
    const std::uint64_t one = 1;
    (void)!::write(fd_, &one, sizeof one);
  }

 private:
  int fd_;
  std::atomic<bool> posted_{false};
};

// What the output thread leaves for the owner.
struct ReaderOutcome {
  std::optional<std::string> message;
  bool panicked = false;
};

}  // namespace

// The owner's and the reader's way into a terminal's and a registry's state.
struct TerminalAccess {
  static void set_end(Terminal& t, Terminal::End end, std::string message) {
    {
      std::lock_guard lock(t.end_mutex_);
      if (t.end_ != Terminal::End::Running) return;
      t.end_ = end;
      t.end_message_ = std::move(message);
    }
    t.end_cv_.notify_all();
  }
  static bool finished(Terminal& t) {
    std::lock_guard lock(t.end_mutex_);
    return t.end_ == Terminal::End::Finished;
  }
  static void put_slots(Terminal& t, Pty pty, PtyStream input) {
    {
      std::lock_guard lock(t.master_mutex_);
      t.master_.emplace(std::move(pty));
    }
    std::lock_guard lock(t.input_mutex_);
    t.input_.emplace(std::move(input));
  }
  static Result<PtyChild, OsError> spawn(Terminal& t, const PtyCommand& command) {
    std::lock_guard lock(t.master_mutex_);
    if (!t.master_) return Err{OsError{EBADF}};
    auto child = t.master_->spawn(command);
    if (child) t.master_->drop_child_side();
    return child;
  }
  static void empty_slots(Terminal& t) {
    std::optional<Pty> master;
    std::optional<PtyStream> input;
    {
      std::lock_guard lock(t.master_mutex_);
      master.swap(t.master_);
    }
    {
      std::lock_guard lock(t.input_mutex_);
      input.swap(t.input_);
    }
    // Closed here, outside the locks.
  }
  static bool take_stop_signal(Terminal& t, std::chrono::milliseconds time) {
    return t.take_stop_signal(time);
  }
  static int signal_fd(Terminal& t) { return t.signal_fd_; }
  static void post_stop_signal(Terminal& t) { t.post_stop_signal(); }
  static Status<std::string> write_input(Terminal& t, std::string_view bytes) {
    std::lock_guard lock(t.input_mutex_);
    if (t.stopping() || !t.input_) return Err{translate("{} terminal is disconnected", t.name())};
    // A stop must not wait behind an agent that no longer reads its input.
    auto written = t.input_->write_all(bytes, [&t] { return t.stopping(); });
    if (!written) {
      return Err{translate("Cannot write to {} terminal: {}", t.name(), written.error())};
    }
    return {};
  }
  static Status<std::string> resize(Terminal& t, TerminalSize size) {
    std::lock_guard lock(t.master_mutex_);
    if (t.stopping() || !t.master_) return Err{translate("{} terminal is disconnected", t.name())};
    if (auto resized = t.master_->resize(size); !resized) {
      return Err{translate("Cannot resize {} terminal: {}", t.name(), resized.error())};
    }
    return {};
  }
  static Status<std::string> wait_end(Terminal& t) {
    std::unique_lock lock(t.end_mutex_);
    t.end_cv_.wait(lock, [&] { return t.end_ != Terminal::End::Running; });
    if (t.end_ == Terminal::End::Failed) return Err{t.end_message_};
    return {};
  }

  static std::mutex& mutex(TerminalRegistry& r) { return r.mutex_; }
  static auto& terminals(TerminalRegistry& r) { return r.terminals_; }
  static std::uint64_t& next_id(TerminalRegistry& r) { return r.next_id_; }
  static bool& shutting_down(TerminalRegistry& r) { return r.shutting_down_; }
};

namespace {

using Access = TerminalAccess;

void unregister(TerminalRegistry& registry, const std::string& id) {
  std::lock_guard lock(Access::mutex(registry));
  Access::terminals(registry).erase(id);
}

std::string data_message(const char* bytes, std::size_t size) {
  static constexpr std::string_view kHead = R"({"type":"data","data":")";
  std::string json;
  json.reserve(kHead.size() + (size + 2) / 3 * 4 + 2);
  json += kHead;
  base64_encode_to(std::string_view(bytes, size), json);
  json += "\"}";
  return json;
}

// Forwards the terminal's output until it ends. Once the page can no longer
// be reached the output is still read (and dropped), so the agent never
// blocks on a full terminal; while a paced page is behind, it is not read.
std::optional<std::string> read_pty_output(PtyStream& reader, const Wakeup& wakeup,
                                           const TerminalEventSink& events, Terminal& terminal,
                                           bool paced) {
  std::vector<char> buffer(kOutputMessageBytes);
  bool sending = true;
  std::size_t drained = 0;
  OutputPacing& pacing = terminal.output_pacing();
  auto deliver = [&](const std::string& json) -> std::optional<std::string> {
    try {
      return events(json);
    } catch (const std::exception& e) {
      return e.what();
    }
  };
  auto sent = [&](const std::optional<std::string>& failed) {
    if (failed) {
      sending = false;
      terminal.request_stop();
    }
    return !failed;
  };
  while (true) {
    // Once the owner is done, only what is already there is still taken.
    const bool ending = wakeup.posted();
    if (ending && drained >= kDrainBytes) return std::nullopt;
    // Whatever is ready, up to one message; the end or a failure is acted
    // on once the bytes before it are sent.
    std::size_t filled = 0;
    std::optional<std::optional<std::string>> end;
    std::chrono::steady_clock::time_point gather_until;
    while (filled < buffer.size()) {
      auto read = reader.read(buffer.data() + filled, buffer.size() - filled, false);
      if (!read) {
        const int code = read.error().code;
        if (code == EAGAIN) {
          if (filled < kStreamingRead || ending) break;
          const auto left = std::chrono::ceil<std::chrono::milliseconds>(
              gather_until - std::chrono::steady_clock::now());
          if (left.count() <= 0) break;
          pollfd fds[2] = {{reader.fd(), POLLIN, 0}, {wakeup.fd(), POLLIN, 0}};
          if (poll(fds, 2, static_cast<int>(left.count())) <= 0 || fds[1].revents != 0) break;
          continue;
        }
        if (code == EPIPE) {
          end.emplace(std::nullopt);
        } else {
          end.emplace(translate("Cannot read {} terminal: {}", terminal.name(), read.error()));
        }
        break;
      }
      if (*read == 0) {
        end.emplace(std::nullopt);
        break;
      }
      if (filled == 0) gather_until = std::chrono::steady_clock::now() + kGatherTime;
      filled += *read;
    }
    if (ending) drained += filled;
    if (filled > 0 && sending) {
      const std::string json = data_message(buffer.data(), filled);
      if (paced) {
        sent(pacing.send(filled, [&] { return deliver(json); }));
      } else {
        sent(deliver(json));
      }
    }
    if (end) return *end;
    if (filled == 0) {
      if (ending) return std::nullopt;
      pollfd fds[2] = {{reader.fd(), POLLIN, 0}, {wakeup.fd(), POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 && errno != EINTR) {
        return translate("Cannot read {} terminal: {}", terminal.name(), OsError::last());
      }
      continue;
    }
    // The page is behind: leave the rest in the terminal until it is down
    // to the low-water mark, asking now and then whether it is still there.
    if (paced && sending) {
      pacing.wait_while_paused([&] { return sent(deliver(std::string(kPresenceProbe))); });
    }
  }
}

void pty_output_thread(std::string thread_name, PtyStream reader, const Wakeup* wakeup,
                       TerminalEventSink events, std::shared_ptr<Terminal> terminal, bool paced,
                       ReaderOutcome* outcome) {
  name_current_thread(thread_name);
  try {
    outcome->message = read_pty_output(reader, *wakeup, events, *terminal, paced);
  } catch (...) {
    outcome->panicked = true;
  }
  // Wakes the monitor, which then reaps the child and stops its tree.
  Access::post_stop_signal(*terminal);
}

struct OwnerContext {
  std::shared_ptr<TerminalRegistry> registry;
  std::shared_ptr<Terminal> terminal;
  std::string id;
  TerminalRequest request;
  TerminalSize size;
  TerminalEventSink events;
  std::promise<std::optional<std::string>> reply;  // none: started
};

// The agent's end as the kernel tells it: a descriptor that becomes
// readable when the process ends (closed with it); none on a kernel
// without them.
unique_fd process_end_descriptor(std::optional<pid_t> pid) {
  if (!pid) return unique_fd();
  return unique_fd(static_cast<int>(::syscall(SYS_pidfd_open, *pid, 0)));
}

// Waits until the agent ended (the kernel says so), a stop signal was
// posted, or `time` passed; false when the wait itself failed.
bool wait_for_end_or_stop(int end_fd, int signal_fd, std::chrono::milliseconds time) {
  pollfd fds[2] = {{end_fd, POLLIN, 0}, {signal_fd, POLLIN, 0}};
  const int ready = poll(fds, signal_fd >= 0 ? 2 : 1, static_cast<int>(time.count()));
  if (ready < 0 && errno != EINTR) return false;
  if (ready > 0 && fds[1].revents != 0) {
    std::uint64_t count = 0;
    (void)!::read(signal_fd, &count, sizeof count);
  }
  return true;
}

// Watches the agent until it ends or a stop is asked for, then reaps it and
// stops its whole process tree. Sets `gone` once every process is gone.
// An idle session costs next to nothing: the kernel wakes the watch when
// the agent ends or a stop comes, and in between the process set is
// followed now and then through the kernel's child lists of its members,
// never the whole process list. The agent adopts whatever its descendants
// leave without a parent (Pty::spawn), so that following its descendants
// finds every process started in its session while it runs, one that has
// left the session since (a late setsid) included.
std::optional<std::string> monitor_pty_child(PtyChild& child, ProcessTree& tree, Terminal& terminal,
                                             bool& gone) {
  const std::string& name = terminal.name();
  std::optional<std::string> message;
  std::optional<ExitStatus> status;
  const unique_fd end_fd = process_end_descriptor(child.pid());
  const int signal_fd = Access::signal_fd(terminal);
  auto last_follow = std::chrono::steady_clock::now();
  while (true) {
    bool dead = false;
    if (end_fd.valid()) {
      // Before the agent is reaped: while it is a zombie its session still
      // has its anchor, and the whole of it is taken in.
      pollfd ended{end_fd.get(), POLLIN, 0};
      dead = poll(&ended, 1, 0) > 0;
      const auto now = std::chrono::steady_clock::now();
      if (dead || now - last_follow >= kFollowInterval) {
        auto followed = dead ? tree.refresh() : tree.follow();
        if (!followed) {
          message = followed.error();
          break;
        }
        last_follow = now;
      }
    } else if (auto refreshed = tree.refresh(); !refreshed) {
      message = refreshed.error();
      break;
    }
    // With the kernel's word the agent is reaped only once the refresh
    // above saw it dead: one that ended just after the look would otherwise
    // be reaped before its session was taken in.
    if (!end_fd.valid() || dead) {
      auto polled = child.try_wait();
      if (!polled) {
        message = translate("Cannot monitor {} terminal: {}", name, polled.error());
        break;
      }
      if (*polled) {
        status = **polled;
        if (!terminal.stopping()) message = translate("{} terminal exited: {}", name, *status);
        break;
      }
    }
    if (end_fd.valid()) {
      if (Access::take_stop_signal(terminal, std::chrono::milliseconds(0))) break;
      if (!wait_for_end_or_stop(end_fd.get(), signal_fd, kFollowInterval)) {
        message = translate("Cannot monitor {} terminal: {}", name, OsError::last());
        break;
      }
    } else if (Access::take_stop_signal(terminal, kMonitorInterval)) {
      break;
    }
  }
  std::optional<std::string> wait_failure;
  if (!status) {
    // Take in what the agent started since the last refresh before it goes:
    // once it is dead its children are reparented and its session has no
    // anchor.
    (void)tree.refresh();
    (void)child.kill();
    auto waited = child.wait();
    if (waited) {
      status = *waited;
    } else {
      wait_failure = translate("Cannot reap {} terminal: {}", name, waited.error());
    }
  }
  auto stopped = tree.stop();
  if (wait_failure) return wait_failure;
  if (!stopped) return stopped.error();
  gone = true;
  if (message) return message;
  if (terminal.stopping()) return std::nullopt;
  return translate("{} terminal exited: {}", name, *status);
}

void run_pty_owner(OwnerContext& context) {
  Terminal& terminal = *context.terminal;
  const std::string& name = terminal.name();
  bool gone = true;
  bool replied = false;
  Wakeup wakeup;
  ReaderOutcome reader_outcome;
  std::optional<std::thread> reader_thread;

  auto reply = [&](std::optional<std::string> message) {
    replied = true;
    try {
      context.reply.set_value(std::move(message));
      return true;
    } catch (const std::future_error&) {
      return false;
    }
  };

  auto steps = [&]() -> std::optional<std::string> {
    ProcessTree tree(context.request.process_ops);
    auto pty = Pty::open(context.size);
    if (!pty) return translate("Cannot allocate {} terminal: {}", name, pty.error());
    auto reader = pty->output_reader();
    if (!reader) return translate("Cannot open {} terminal output: {}", name, reader.error());
    auto input = pty->take_input_writer();
    if (!input) return translate("Cannot open {} terminal input: {}", name, input.error());
    if (!wakeup.valid()) return translate("Cannot start terminal reader: {}", OsError::last());
    try {
      reader_thread.emplace(pty_output_thread, name + "-pty-output", std::move(*reader), &wakeup,
                            context.events, context.terminal, context.request.paced,
                            &reader_outcome);
    } catch (const std::system_error& e) {
      return translate("Cannot start terminal reader: {}", OsError{e.code().value()});
    }
    Access::put_slots(terminal, std::move(*pty), std::move(*input));

    auto child = Access::spawn(terminal, context.request.command);
    if (!child) return translate("Cannot run {}: {}", name, child.error());
    gone = false;

    if (auto tracked = tree.track(child->pid()); !tracked) {
      (void)child->kill();
      auto waited = child->wait();
      auto stopped = tree.stop();
      if (!waited)
        return translate("Cannot reap terminal after startup failure: {}", waited.error());
      if (!stopped) return stopped.error();
      gone = true;
      return tracked.error();
    }

    if (!reply(std::nullopt)) terminal.request_stop();
    return monitor_pty_child(*child, tree, terminal, gone);
    // The child handle, then the tree, are let go here; a tree that still
    // tracks processes stops them first.
  };

  std::optional<std::string> outcome;
  try {
    outcome = steps();
  } catch (const std::exception& e) {
    outcome = e.what();
  }

  Access::empty_slots(terminal);
  if (reader_thread) {
    // Once the slots are empty the reader only drains what is left, without
    // waiting for the page any more.
    wakeup.post();
    terminal.output_pacing().release();
    reader_thread->join();
    if (reader_outcome.panicked) {
      reader_outcome.message = translate("Terminal reader panicked");
    }
  }
  if (!outcome) outcome = reader_outcome.message;
  if (gone && context.request.session_ended) {
    try {
      context.request.session_ended();
    } catch (const std::exception& e) {
      print_line(stderr, std::string("session end step failed: ") + e.what());
    }
  }
  if (!replied) reply(outcome);
  auto send = [&](const TerminalEvent& event) {
    try {
      (void)context.events(serialize_terminal_event(event));
    } catch (...) {
    }
  };
  if (outcome) send(TerminalEvent{TerminalEvent::Type::Error, *outcome});
  if (gone) {
    send(TerminalEvent{TerminalEvent::Type::Closed, {}});
    Access::set_end(terminal, Terminal::End::Finished, {});
  } else {
    Access::set_end(terminal, Terminal::End::Failed, outcome.value_or(std::string()));
  }
}

void pty_owner_thread(OwnerContext context) {
  name_current_thread(context.terminal->name() + "-pty-owner");
  try {
    run_pty_owner(context);
  } catch (const std::exception& e) {
    // Nothing may escape a thread; the terminal ends as failed and the
    // starter (if still waiting) learns of it through the closed reply.
    Access::set_end(*context.terminal, Terminal::End::Failed, e.what());
  }
  if (Access::finished(*context.terminal)) unregister(*context.registry, context.id);
}

}  // namespace

TerminalEventSink shell_channel_sink(Shell& shell, std::uint64_t channel) {
  return
      [&shell, channel](const std::string& json) { return shell.send_on_channel(channel, json); };
}

std::string serialize_terminal_event(const TerminalEvent& event) {
  switch (event.type) {
    case TerminalEvent::Type::Data:
      return data_message(event.text.data(), event.text.size());
    case TerminalEvent::Type::Error: {
      std::string json = R"({"type":"error","message":)";
      json::write_string(json, event.text);
      json += '}';
      return json;
    }
    case TerminalEvent::Type::Closed:
      break;
  }
  return R"({"type":"closed"})";
}

Status<std::string> check_terminal_size(std::uint32_t columns, std::uint32_t rows) {
  if (columns == 0 || rows == 0 || columns > 32767 || rows > 32767) {
    return Err{translate("Terminal dimensions must be between 1 and 32767")};
  }
  if (static_cast<std::uint64_t>(columns) * rows > 1048576) {
    return Err{translate("Terminal dimensions exceed 1048576 cells")};
  }
  return {};
}

void Terminal::request_stop() {
  if (!stopping_.exchange(true)) post_stop_signal();
  // A stop never waits behind a page that stopped taking the output.
  pacing_.release();
}

Terminal::Terminal(std::string name)
    : name_(std::move(name)), signal_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Terminal::~Terminal() {
  if (signal_fd_ >= 0) ::close(signal_fd_);
}

void Terminal::post_stop_signal() {
  {
    std::lock_guard lock(signal_mutex_);
    ++stop_signals_;
  }
  signal_cv_.notify_all();
  if (signal_fd_ >= 0) {
    const std::uint64_t one = 1;
    (void)!::write(signal_fd_, &one, sizeof one);
  }
}

bool Terminal::take_stop_signal(std::chrono::milliseconds time) {
  std::unique_lock lock(signal_mutex_);
  if (!signal_cv_.wait_for(lock, time, [&] { return stop_signals_ > 0; })) return false;
  --stop_signals_;
  return true;
}

std::shared_ptr<TerminalRegistry> new_terminal_registry() {
  return std::make_shared<TerminalRegistry>();
}

Result<std::string> start_terminal(const std::shared_ptr<TerminalRegistry>& registry,
                                   TerminalRequest request, std::uint32_t columns,
                                   std::uint32_t rows, TerminalEventSink events) {
  if (auto sized = check_terminal_size(columns, rows); !sized) return Err{sized.error()};
  auto terminal = std::make_shared<Terminal>(request.name);
  std::string id;
  {
    std::lock_guard lock(Access::mutex(*registry));
    if (Access::shutting_down(*registry)) return Err{translate("Velorin is shutting down")};
    id = std::to_string(Access::next_id(*registry)++);
    Access::terminals(*registry).emplace(id, terminal);
  }
  OwnerContext context{
      registry,
      terminal,
      id,
      std::move(request),
      TerminalSize{static_cast<std::uint16_t>(rows), static_cast<std::uint16_t>(columns)},
      std::move(events),
      {}};
  auto replied = context.reply.get_future();
  try {
    std::thread(pty_owner_thread, std::move(context)).detach();
  } catch (const std::system_error& e) {
    std::string message = translate("Cannot start {} terminal worker: {}", terminal->name(),
                                    OsError{e.code().value()});
    Access::set_end(*terminal, Terminal::End::Failed, message);
    unregister(*registry, id);
    return Err{message};
  }
  try {
    std::optional<std::string> message = replied.get();
    if (message) return Err{*message};
    return id;
  } catch (const std::future_error&) {
    return Err{translate("Terminal startup interrupted: {}", "receiving on a closed channel")};
  }
}

Result<std::shared_ptr<Terminal>> find_terminal(TerminalRegistry& registry, std::string_view id) {
  std::lock_guard lock(Access::mutex(registry));
  auto& terminals = Access::terminals(registry);
  auto found = terminals.find(std::string(id));
  if (found == terminals.end()) return Err{translate("Terminal is disconnected")};
  return found->second;
}

Status<std::string> write_terminal_input(Terminal& terminal, std::string_view base64) {
  auto bytes = base64_decode(base64);
  if (!bytes) return Err{translate("Invalid terminal input: {}", bytes.error())};
  return Access::write_input(terminal, *bytes);
}

void acknowledge_terminal_output(Terminal& terminal, std::uint64_t bytes) {
  terminal.output_pacing().acknowledge(bytes);
}

Status<std::string> resize_terminal(Terminal& terminal, std::uint16_t rows, std::uint16_t columns) {
  return Access::resize(terminal, TerminalSize{rows, columns});
}

Status<std::string> wait_terminal_end(Terminal& terminal) {
  return Access::wait_end(terminal);
}

Status<std::string> stop_terminal(TerminalRegistry& registry, std::string_view id) {
  std::shared_ptr<Terminal> terminal;
  {
    std::lock_guard lock(Access::mutex(registry));
    auto& terminals = Access::terminals(registry);
    auto found = terminals.find(std::string(id));
    if (found == terminals.end()) return {};
    terminal = found->second;
  }
  terminal->request_stop();
  return wait_terminal_end(*terminal);
}

std::future<Status<std::string>> stop_all_terminals(TerminalRegistry& registry) {
  std::vector<std::shared_ptr<Terminal>> listed;
  {
    std::lock_guard lock(Access::mutex(registry));
    Access::shutting_down(registry) = true;
    for (const auto& [id, terminal] : Access::terminals(registry)) listed.push_back(terminal);
  }
  for (const auto& terminal : listed) terminal->request_stop();
  return std::async(std::launch::async, [listed = std::move(listed)]() -> Status<std::string> {
    std::string messages;
    for (const auto& terminal : listed) {
      if (auto ended = wait_terminal_end(*terminal); !ended) {
        if (!messages.empty()) messages += '\n';
        messages += ended.error();
      }
    }
    if (messages.empty()) return {};
    return Err{messages};
  });
}

}  // namespace velorin
