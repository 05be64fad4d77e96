#pragma once

// Agent sessions in pseudo-terminals. The registry hands out connection ids
// ("0", "1", ... for the whole run, never reused). Each terminal runs on two
// threads of its own: "<agent>-pty-owner" opens the terminal, starts the
// agent, watches it and its process tree and ends the terminal;
// "<agent>-pty-output" forwards the output as "data" messages on the
// session's channel. When the page acknowledges what its emulator has
// taken, the output is paced by it (sessions/output_pacing.h): while the
// page is behind, the terminal is not read. The end is announced by an
// "error" message (when there is one) and "closed" once every process of the
// session is gone; a terminal whose processes could not be stopped stays
// registered as failed and reports its message to every later stop.
//
// Locks: the registry's lock and each terminal's slot locks are only held
// for a moment and never together with another lock.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/pty.h"
#include "sessions/output_pacing.h"
#include "sessions/process_tree.h"

namespace velorin {

class Shell;

// Sends one compact JSON message on the session's channel; returns an error
// text when it could not be sent (the page has gone away).
using TerminalEventSink = std::function<std::optional<std::string>(const std::string& json)>;

// The channel `channel` of `shell` as a sink. The shell must outlive every
// terminal started with it.
TerminalEventSink shell_channel_sink(Shell& shell, std::uint64_t channel);

struct TerminalEvent {
  enum class Type { Data, Error, Closed };
  Type type = Type::Closed;
  std::string text;  // the output bytes (Data) or the message (Error)
};

// {"type":"data","data":"<Base64>"}, {"type":"error","message":"..."} or
// {"type":"closed"}.
std::string serialize_terminal_event(const TerminalEvent& event);

// What a session hands over to start its terminal.
struct TerminalRequest {
  PtyCommand command;
  std::string name;  // the agent's display name: "Claude Code", "Codex", "OMP"
  // Run once on the owner thread when every process of the session is known
  // to be gone, before "closed" is sent; never run otherwise.
  std::function<void()> session_ended;
  // How the session's processes are listed and signalled (tests hand in
  // their own).
  ProcessOps process_ops = system_process_ops();
  // The receiver acknowledges the output it has taken
  // (`acknowledge_terminal_output`), and the output waits for it.
  bool paced = false;
};

// Applies the size rule: each side from 1 to 32767, at most 1048576 cells.
Status<std::string> check_terminal_size(std::uint32_t columns, std::uint32_t rows);

class Terminal;
class TerminalRegistry;

// An empty registry: ids from 0, open for new terminals.
std::shared_ptr<TerminalRegistry> new_terminal_registry();

// Starts the agent in a new terminal and returns its connection id once the
// owner thread has reported the start (or the start's message). Blocks.
Result<std::string> start_terminal(const std::shared_ptr<TerminalRegistry>& registry,
                                   TerminalRequest request, std::uint32_t columns,
                                   std::uint32_t rows, TerminalEventSink events);

// The terminal registered under `id`, or "Terminal is disconnected".
Result<std::shared_ptr<Terminal>> find_terminal(TerminalRegistry& registry, std::string_view id);

// Writes input given as standard Base64. Blocks; callers run it off the
// task runtime's workers.
Status<std::string> write_terminal_input(Terminal& terminal, std::string_view base64);

// The receiver has taken `bytes` more of the output. Never blocks.
void acknowledge_terminal_output(Terminal& terminal, std::uint64_t bytes);

// Resizes the terminal; the caller has applied the size rule. Blocks.
Status<std::string> resize_terminal(Terminal& terminal, std::uint16_t rows, std::uint16_t columns);

// Asks the terminal `id` to stop and waits for its end: nothing when its
// processes are gone (or no such terminal is registered), else the message
// of its failed end. Blocks; callers run it on a blocking worker.
Status<std::string> stop_terminal(TerminalRegistry& registry, std::string_view id);

// Closes the registry for good ("Velorin is shutting down" to every later
// start), asks every registered terminal to stop and returns a task that
// waits for each in turn: nothing, or the messages of the failed ones joined
// by line feeds.
std::future<Status<std::string>> stop_all_terminals(TerminalRegistry& registry);

// Waits until the terminal has ended: nothing when finished, the message
// when it failed.
Status<std::string> wait_terminal_end(Terminal& terminal);

// ---------------------------------------------------------------------------

// One running (or failed) terminal, shared by the registry, its two threads
// and anyone waiting for it.
class Terminal {
 public:
  // Where the terminal is in its life: running (starting included), then
  // finished (every process of the session gone) or failed (a message).
  enum class End { Running, Finished, Failed };

  explicit Terminal(std::string name);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  const std::string& name() const { return name_; }

  // Sets the stopping flag; the caller that set it posts the one stop signal.
  void request_stop();
  bool stopping() const { return stopping_.load(); }

  // The output's pacing; a stop releases it.
  OutputPacing& output_pacing() { return pacing_; }

 private:
  friend struct TerminalAccess;

  void post_stop_signal();
  // Waits up to `time` for a stop signal; true when one was taken.
  bool take_stop_signal(std::chrono::milliseconds time);

  const std::string name_;

  std::mutex signal_mutex_;
  std::condition_variable signal_cv_;
  std::uint64_t stop_signals_ = 0;
  // Readable once a stop signal was posted, so that the owner can wait for
  // one beside the agent's end (-1 when it could not be made).
  int signal_fd_ = -1;

  std::mutex master_mutex_;
  std::optional<Pty> master_;

  std::mutex input_mutex_;
  std::optional<PtyStream> input_;

  std::mutex end_mutex_;
  std::condition_variable end_cv_;
  End end_ = End::Running;
  std::string end_message_;

  std::atomic<bool> stopping_{false};

  OutputPacing pacing_;
};

class TerminalRegistry {
 private:
  friend struct TerminalAccess;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Terminal>> terminals_;
  std::uint64_t next_id_ = 0;
  bool shutting_down_ = false;
};

}  // namespace velorin
