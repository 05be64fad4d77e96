#include "sessions/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/base64.h"
#include "base/i18n.h"
#include "base/json/json.h"
#include "core/headless_shell.h"
#include "support/eventually.h"
#include "support/lib/fake_agent.h"
#include "support/temp_dir.h"

namespace velorin {
namespace {

using namespace std::chrono_literals;
using Event = std::map<std::string, std::string>;

using testing::eventually;

bool process_gone(pid_t pid) {
  auto info = read_process(pid);
  return !info || info->zombie();
}

// What one session's channel received, in order; also notes when the
// session-ended step ran.
class Channel {
 public:
  Channel()
      : shell_([this](const PushedMessage& m) {
          std::lock_guard lock(mutex_);
          if (m.kind == PushedMessage::Kind::Channel && m.channel == 7)
            messages_.push_back(m.payload);
          changed_.notify_all();
        }) {}

  TerminalEventSink sink() { return shell_channel_sink(shell_, 7); }
  std::function<void()> ended_step() {
    return [this] {
      std::lock_guard lock(mutex_);
      messages_.push_back("session-ended");
    };
  }

  // Every message as a map, the session-ended marker as {"type": "session-ended"}.
  std::vector<Event> events() {
    std::lock_guard lock(mutex_);
    std::vector<Event> out;
    for (const std::string& m : messages_) {
      if (m == "session-ended") {
        out.push_back({{"type", "session-ended"}});
        continue;
      }
      auto event = json::decode_text<Event>(m);
      EXPECT_TRUE(event.ok()) << m;
      out.push_back(event.ok() ? *event : Event{});
    }
    return out;
  }
  // The output bytes so far.
  std::string output() {
    std::string bytes;
    for (const Event& e : events()) {
      if (e.at("type") != "data") continue;
      auto decoded = base64_decode(e.at("data"));
      EXPECT_TRUE(decoded.ok());
      bytes += *decoded;
    }
    return bytes;
  }
  bool wait_for_output(std::string_view text) {
    return eventually([&] { return output().find(text) != std::string::npos; });
  }
  bool wait_closed() {
    return eventually([&] {
      auto all = events();
      return !all.empty() && all.back().at("type") == "closed";
    });
  }
  // The messages after the output: the end of the terminal.
  std::vector<std::string> ending() {
    std::vector<std::string> types;
    for (const Event& e : events()) {
      if (e.at("type") == "data") continue;
      types.push_back(e.at("type") == "error" ? "error: " + e.at("message") : e.at("type"));
    }
    return types;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> messages_;
  HeadlessShell shell_;
};

class TerminalTest : public ::testing::Test {
 protected:
  TerminalTest() : tool_(testing::install_fake_tool(folder_ / "bin", "claude")) {}

  // Each request has a scenario file of its own: rewriting one that an
  // agent started earlier may still be reading would leave it an empty
  // file for a moment, and that agent would end as one without a rule.
  TerminalRequest request(std::string_view scenario, Channel& channel) {
    const auto file = folder_ / ("scenario-" + std::to_string(++scenarios_));
    testing::write_file(file, scenario);
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
    for (const auto& [name, value] : testing::fake_agent_env(file, folder_ / "record")) {
      env.push_back(name + "=" + value);
    }
    TerminalRequest r;
    r.command = PtyCommand{tool_, {}, folder_.path(), env};
    r.name = "Claude Code";
    r.session_ended = channel.ended_step();
    return r;
  }

  Result<std::string> start(std::string_view scenario, Channel& channel, std::uint32_t columns = 80,
                            std::uint32_t rows = 24) {
    return start_terminal(registry_, request(scenario, channel), columns, rows, channel.sink());
  }

  // The pids the agent recorded under a tag ("background", "detached").
  std::vector<pid_t> recorded(std::string_view tag) {
    std::ifstream in(folder_ / "record");
    std::string line;
    while (std::getline(in, line)) {
      if (!line.starts_with(std::string(tag) + "\t")) continue;
      std::vector<pid_t> pids;
      std::istringstream fields(line.substr(tag.size() + 1));
      std::string field;
      std::getline(fields, field, '\t');  // the agent's own pid
      while (std::getline(fields, field, '\t')) pids.push_back(std::stoi(field));
      return pids;
    }
    return {};
  }

  testing::TempDir folder_;
  std::filesystem::path tool_;
  int scenarios_ = 0;
  std::shared_ptr<TerminalRegistry> registry_ = new_terminal_registry();
};

TEST_F(TerminalTest, TheSizeRuleRefusesBeforeAnythingIsRegistered) {
  struct Case {
    std::uint32_t columns, rows;
    const char* message;
  };
  const Case refused[] = {
      {0, 24, "Terminal dimensions must be between 1 and 32767"},
      {80, 0, "Terminal dimensions must be between 1 and 32767"},
      {32768, 1, "Terminal dimensions must be between 1 and 32767"},
      {1, 32768, "Terminal dimensions must be between 1 and 32767"},
      {2048, 1024, "Terminal dimensions exceed 1048576 cells"},
      {1025, 1024, "Terminal dimensions exceed 1048576 cells"},
  };
  Channel channel;
  for (const Case& c : refused) {
    auto started = start("when claude\nexit 0\n", channel, c.columns, c.rows);
    ASSERT_FALSE(started.ok()) << c.columns << "x" << c.rows;
    EXPECT_EQ(started.error(), c.message);
  }
  EXPECT_TRUE(channel.events().empty());
  // Nothing was registered: the first terminal still gets the id 0.
  auto started = start("when claude\nstdout ready\\n\nwait-forever\n", channel, 1024, 1024);
  ASSERT_TRUE(started.ok()) << started.error();
  EXPECT_EQ(*started, "0");
  ASSERT_TRUE(stop_terminal(*registry_, "0").ok());
}

TEST_F(TerminalTest, AnAgentThatExitsSendsOneErrorThenClosed) {
  Channel channel;
  auto started = start("when claude\nstdout hello\\n\nexit 0\n", channel);
  ASSERT_TRUE(started.ok()) << started.error();
  ASSERT_TRUE(channel.wait_closed());
  EXPECT_NE(channel.output().find("hello"), std::string::npos);
  EXPECT_EQ(channel.ending(),
            (std::vector<std::string>{"session-ended",
                                      "error: Claude Code terminal exited: Success", "closed"}));
  // Finished terminals leave the registry.
  EXPECT_TRUE(eventually([&] { return !find_terminal(*registry_, *started).ok(); }));
  EXPECT_EQ(find_terminal(*registry_, *started).error(), "Terminal is disconnected");
  EXPECT_TRUE(stop_terminal(*registry_, *started).ok()) << "an unknown id stops nothing";

  Channel second;
  auto code = start("when claude\nexit 3\n", second);
  ASSERT_TRUE(code.ok());
  ASSERT_TRUE(second.wait_closed());
  EXPECT_EQ(
      second.ending(),
      (std::vector<std::string>{
          "session-ended", "error: Claude Code terminal exited: Exited with code 3", "closed"}));
}

TEST_F(TerminalTest, AStopEndsEveryProcessOfTheSessionWithoutAMessage) {
  Channel channel;
  // The agent ignores SIGHUP and SIGTERM, leaves a background sleep and a
  // double-forked one in a session of its own whose parent exits.
  auto started = start(
      "when claude\nignore-signal 1\nignore-signal 15\nspawn-background 1000\n"
      "spawn-detached 1000 1\nstdout ready\\n\nwait-forever\n",
      channel);
  ASSERT_TRUE(started.ok()) << started.error();
  ASSERT_TRUE(channel.wait_for_output("ready"));
  const std::vector<pid_t> background = recorded("background");
  const std::vector<pid_t> detached = recorded("detached");
  ASSERT_EQ(background.size(), 1u);
  ASSERT_EQ(detached.size(), 2u);
  const pid_t middle = detached[0], lone_sleep = detached[1];
  EXPECT_EQ(getsid(lone_sleep), middle) << "the double-forked sleep has a session of its own";
  // Its parent goes away while the agent still runs.
  ASSERT_TRUE(eventually([&] { return process_gone(middle); }));
  ASSERT_TRUE(process_gone(middle));

  auto stopped = stop_terminal(*registry_, *started);
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  EXPECT_EQ(channel.ending(), (std::vector<std::string>{"session-ended", "closed"}));
  EXPECT_TRUE(process_gone(background[0]));
  EXPECT_TRUE(process_gone(lone_sleep));
  EXPECT_TRUE(eventually([&] { return !find_terminal(*registry_, *started).ok(); }));
}

// A job that leaves the agent's session late, as a shell's
// "(sleep 0.3; exec setsid sleep 4014) &" run by a command that exits at
// once, was in the session while it ran: however the session ends (a stop;
// every session ended at once, as a confirmed quit, the end of the user's
// session and the end of a command driver's run end them), the job ends
// with it, though it has left the session by then.
TEST_F(TerminalTest, AJobThatLeftTheSessionLateEndsWithIt) {
  struct Case {
    const char* what;
    bool all;  // every session ended at once, else a stop of this one
  };
  for (const Case& c : {Case{"a stop", false}, Case{"every session ended", true}}) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(folder_ / "record");
    registry_ = new_terminal_registry();
    Channel channel;
    auto started = start(
        "when claude\nspawn-late-detached 0.3 4014\nstdout ready\\n\nwait-forever\n", channel);
    ASSERT_TRUE(started.ok()) << started.error();
    ASSERT_TRUE(channel.wait_for_output("ready"));
    const std::vector<pid_t> late = recorded("late-detached");
    ASSERT_EQ(late.size(), 1u);
    ASSERT_TRUE(eventually([&] { return getsid(late[0]) == late[0]; }))
        << "the job left the agent's session";
    if (c.all) {
      EXPECT_TRUE(stop_all_terminals(*registry_).get().ok());
    } else {
      auto stopped = stop_terminal(*registry_, *started);
      EXPECT_TRUE(stopped.ok()) << stopped.error();
    }
    EXPECT_EQ(channel.ending(), (std::vector<std::string>{"session-ended", "closed"}));
    EXPECT_TRUE(eventually([&] { return process_gone(late[0]); }));
    if (!process_gone(late[0])) kill(late[0], SIGKILL);
  }
}

// An idle session's watch learns of its agent's end from the kernel and
// follows its processes through their own child lists: it never reads the
// whole process list while the agent runs, and still sees its end at once.
TEST_F(TerminalTest, AnIdleSessionNeverReadsTheWholeProcessList) {
  struct Counts {
    std::atomic<int> listed{0};
    std::atomic<int> followed{0};
  };
  auto counts = std::make_shared<Counts>();
  ProcessOps ops = system_process_ops();
  ops.list = [counts, list = ops.list] {
    ++counts->listed;
    return list();
  };
  ops.children = [counts, children = ops.children](pid_t pid) {
    ++counts->followed;
    return children(pid);
  };
  Channel channel;
  TerminalRequest r = request("when claude\nstdout ready\\n\nwait-forever\n", channel);
  r.process_ops = ops;
  auto started = start_terminal(registry_, std::move(r), 80, 24, channel.sink());
  ASSERT_TRUE(started.ok()) << started.error();
  ASSERT_TRUE(channel.wait_for_output("ready"));
  const int listed = counts->listed.load();
  ASSERT_TRUE(eventually([&] { return counts->followed.load() >= 5; }));
  EXPECT_EQ(counts->listed.load(), listed) << "the whole process list was read while idle";

  auto stopped = stop_terminal(*registry_, *started);
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  EXPECT_EQ(channel.ending(), (std::vector<std::string>{"session-ended", "closed"}));
}

TEST_F(TerminalTest, AStopRightAfterTheAgentStartedAProcessStillEndsIt) {
  Channel channel;
  // On input the agent starts a sleep that ignores SIGHUP (so only the stop
  // can end it), and the stop follows within milliseconds, usually before
  // the next periodic look at the tree.
  testing::write_file(
      folder_ / "agent.sh",
      "trap '' HUP; echo go; read x; sleep 1000 & echo \"ready $!.\"; exec sleep 1001\n");
  TerminalRequest r = request("", channel);
  r.command.program = "/bin/sh";
  r.command.args = {(folder_ / "agent.sh").string()};
  auto started = start_terminal(registry_, std::move(r), 80, 24, channel.sink());
  ASSERT_TRUE(started.ok()) << started.error();
  ASSERT_TRUE(channel.wait_for_output("go"));
  auto terminal = find_terminal(*registry_, *started);
  ASSERT_TRUE(terminal.ok());
  ASSERT_TRUE(write_terminal_input(**terminal, base64_encode("\n")).ok());
  ASSERT_TRUE(channel.wait_for_output("."));
  auto stopped = stop_terminal(*registry_, *started);
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  const std::string output = channel.output();
  const pid_t left_over = std::stoi(output.substr(output.find("ready ") + 6));
  EXPECT_TRUE(process_gone(left_over));
  if (!process_gone(left_over)) kill(left_over, SIGKILL);
}

TEST_F(TerminalTest, InputAndResizeReachTheAgent) {
  Channel channel;
  testing::write_file(folder_ / "size.sh", "read line; echo \"got $line\"; stty size; read x\n");
  TerminalRequest r = request("", channel);
  r.command.program = "/bin/sh";
  r.command.args = {(folder_ / "size.sh").string()};
  auto started = start_terminal(registry_, std::move(r), 80, 24, channel.sink());
  ASSERT_TRUE(started.ok()) << started.error();
  auto terminal = find_terminal(*registry_, *started);
  ASSERT_TRUE(terminal.ok());

  ASSERT_TRUE(resize_terminal(**terminal, 30, 100).ok());
  ASSERT_TRUE(write_terminal_input(**terminal, base64_encode("hi\n")).ok());
  EXPECT_TRUE(channel.wait_for_output("got hi\r\n30 100\r\n"));

  auto invalid = write_terminal_input(**terminal, "abc");
  ASSERT_FALSE(invalid.ok());
  EXPECT_EQ(invalid.error(), "Invalid terminal input: invalid length 3 (not a multiple of 4)");
  EXPECT_EQ(find_terminal(*registry_, "99").error(), "Terminal is disconnected");

  // Once a stop is asked for, input and resize are refused at once.
  (*terminal)->request_stop();
  EXPECT_EQ(write_terminal_input(**terminal, base64_encode("x")).error(),
            "Claude Code terminal is disconnected");
  EXPECT_EQ(resize_terminal(**terminal, 10, 10).error(), "Claude Code terminal is disconnected");
  EXPECT_TRUE(wait_terminal_end(**terminal).ok());
  EXPECT_TRUE(stop_terminal(*registry_, *started).ok());
}

TEST_F(TerminalTest, NoDescriptorOfTheProgramReachesTheAgent) {
  const int stray = open("/dev/null", O_RDONLY);  // not close-on-exec
  ASSERT_GE(stray, 0);
  Channel channel;
  auto started = start("when claude\nlist-fds\nexit 0\n", channel);
  close(stray);
  ASSERT_TRUE(started.ok()) << started.error();
  ASSERT_TRUE(channel.wait_closed());
  // The terminal as 0 to 2, and the listing's own folder descriptor.
  EXPECT_EQ(channel.output(), "0 1 2 3\r\n");
}

TEST_F(TerminalTest, IdsCountOnAfterAFailedStart) {
  Channel failing;
  TerminalRequest r = request("", failing);
  r.command.program = folder_ / "missing-agent";
  auto failed = start_terminal(registry_, std::move(r), 80, 24, failing.sink());
  ASSERT_FALSE(failed.ok());
  const std::string message = translate("Cannot run {}: {}", "Claude Code", OsError{ENOENT});
  EXPECT_EQ(failed.error(), message);
  ASSERT_TRUE(failing.wait_closed());
  // No process was ever started, so the session has ended and says so.
  EXPECT_EQ(failing.ending(),
            (std::vector<std::string>{"session-ended", "error: " + message, "closed"}));

  Channel channel;
  auto started = start("when claude\nwait-forever\n", channel);
  ASSERT_TRUE(started.ok());
  EXPECT_EQ(*started, "1");
  ASSERT_TRUE(stop_terminal(*registry_, *started).ok());
}

TEST_F(TerminalTest, StopAllEndsEveryTerminalAndRefusesNewOnes) {
  Channel first, second;
  auto a = start("when claude\nwait-forever\n", first);
  auto b = start("when claude\nwait-forever\n", second);
  ASSERT_TRUE(a.ok() && b.ok());
  auto all = stop_all_terminals(*registry_);
  EXPECT_TRUE(all.get().ok());
  EXPECT_EQ(first.ending(), (std::vector<std::string>{"session-ended", "closed"}));
  EXPECT_EQ(second.ending(), (std::vector<std::string>{"session-ended", "closed"}));

  Channel late;
  auto refused = start("when claude\nexit 0\n", late);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Velorin is shutting down");
  EXPECT_TRUE(late.events().empty());
}

TEST_F(TerminalTest, AClosedChannelStopsTheTerminal) {
  std::mutex mutex;
  std::vector<std::string> attempts;
  TerminalEventSink gone = [&](const std::string& json) -> std::optional<std::string> {
    std::lock_guard lock(mutex);
    attempts.push_back(json);
    return "the page has gone";
  };
  Channel unused;
  auto started = start_terminal(
      registry_, request("when claude\nstdout-repeat 1000 output\\n\nwait-forever\n", unused), 80,
      24, gone);
  ASSERT_TRUE(started.ok()) << started.error();
  auto terminal = find_terminal(*registry_, *started);
  if (terminal.ok()) {
    EXPECT_TRUE(wait_terminal_end(**terminal).ok());
  }
  EXPECT_TRUE(eventually([&] { return !find_terminal(*registry_, *started).ok(); }));
  std::lock_guard lock(mutex);
  ASSERT_GE(attempts.size(), 2u);
  // One data message failed; the stop it caused ends without a message.
  EXPECT_TRUE(attempts.front().starts_with(R"({"type":"data")"));
  EXPECT_EQ(attempts.back(), R"({"type":"closed"})");
  for (const std::string& a : attempts) EXPECT_FALSE(a.starts_with(R"({"type":"error")")) << a;
}

TEST_F(TerminalTest, AFailedStopKeepsTheTerminalWithItsMessage) {
  Channel channel;
  // The sleep ignores SIGHUP, so the end of the terminal's session does not
  // end it.
  TerminalRequest r = request(
      "when claude\nignore-signal 1\nspawn-background 1000\nstdout ready\\n\nwait-forever\n",
      channel);
  // The session's processes cannot be signalled (as for a process of
  // another user).
  r.process_ops.send_signal = [](pid_t, int) { return EPERM; };
  auto started = start_terminal(registry_, std::move(r), 80, 24, channel.sink());
  ASSERT_TRUE(started.ok()) << started.error();
  ASSERT_TRUE(channel.wait_for_output("ready"));
  const std::vector<pid_t> background = recorded("background");
  ASSERT_EQ(background.size(), 1u);

  auto stopped = stop_terminal(*registry_, *started);
  ASSERT_FALSE(stopped.ok());
  const std::string message =
      translate("Cannot stop session process {}: {}", background[0], OsError{EPERM});
  EXPECT_EQ(stopped.error(), message);
  EXPECT_EQ(channel.ending(), (std::vector<std::string>{"error: " + message}));
  // It stays registered and answers every later stop at once.
  auto terminal = find_terminal(*registry_, *started);
  ASSERT_TRUE(terminal.ok());
  EXPECT_EQ(stop_terminal(*registry_, *started).error(), message);
  EXPECT_EQ(write_terminal_input(**terminal, base64_encode("x")).error(),
            "Claude Code terminal is disconnected");
  // The quit's stop reports it too, and closes the registry all the same.
  auto all = stop_all_terminals(*registry_);
  auto stopped_all = all.get();
  ASSERT_FALSE(stopped_all.ok());
  EXPECT_EQ(stopped_all.error(), message);
  EXPECT_EQ(start("when claude\nexit 0\n", channel).error(), "Velorin is shutting down");
  kill(background[0], SIGKILL);
}

TEST_F(TerminalTest, InputTheAgentNeverReadsDoesNotHoldUpAStop) {
  Channel channel;
  // An agent in raw mode that never reads, and a left-over sleep that keeps
  // the terminal open after the agent is gone; the stop fails, so nothing
  // but the stop itself can end a write that waits for room.
  testing::write_file(
      folder_ / "agent.sh",
      "trap '' HUP; stty raw -echo; sleep 1000 & echo \"ready $!.\"; exec sleep 1001\n");
  TerminalRequest r = request("", channel);
  r.command.program = "/bin/sh";
  r.command.args = {(folder_ / "agent.sh").string()};
  r.process_ops.send_signal = [](pid_t, int) { return EPERM; };
  auto started = start_terminal(registry_, std::move(r), 80, 24, channel.sink());
  ASSERT_TRUE(started.ok()) << started.error();
  ASSERT_TRUE(channel.wait_for_output("."));
  const std::string output = channel.output();
  const pid_t left_over = std::stoi(output.substr(output.find("ready ") + 6));
  auto terminal = find_terminal(*registry_, *started);
  ASSERT_TRUE(terminal.ok());

  std::atomic<bool> write_returned{false};
  std::atomic<pid_t> writer_tid{0};
  std::thread writer([&] {
    writer_tid = gettid();
    (void)write_terminal_input(**terminal, base64_encode(std::string(1 << 20, 'x')));
    write_returned = true;
  });
  // The write fills the terminal and then waits for room.
  ASSERT_TRUE(eventually([&] {
    if (writer_tid == 0) return false;
    return testing::read_file("/proc/self/task/" + std::to_string(writer_tid) + "/wchan")
               .find("poll") != std::string::npos;
  }));
  EXPECT_FALSE(write_returned);
  auto stopped = stop_terminal(*registry_, *started);
  EXPECT_FALSE(stopped.ok());
  writer.join();
  EXPECT_TRUE(write_returned);
  kill(left_over, SIGKILL);
}

// A page that acknowledges by hand: it counts the output bytes it was sent,
// keeps their end, and can go away.
class PacedPage {
 public:
  TerminalEventSink sink() {
    return [this](const std::string& json) -> std::optional<std::string> {
      std::lock_guard lock(mutex_);
      if (gone_) return "the page has gone";
      auto event = json::decode_text<Event>(json);
      EXPECT_TRUE(event.ok()) << json.substr(0, 100);
      if (event.ok() && event->at("type") == "probe") ++probes_;
      if (!event.ok() || event->at("type") != "data") return std::nullopt;
      auto bytes = base64_decode(event->at("data"));
      EXPECT_TRUE(bytes.ok());
      received_ += bytes->size();
      if (terminal_) acknowledge_terminal_output(*terminal_, bytes->size());
      tail_ += *bytes;
      if (tail_.size() > 64) tail_.erase(0, tail_.size() - 64);
      return std::nullopt;
    };
  }
  std::uint64_t received() {
    std::lock_guard lock(mutex_);
    return received_;
  }
  std::string tail() {
    std::lock_guard lock(mutex_);
    return tail_;
  }
  int probes() {
    std::lock_guard lock(mutex_);
    return probes_;
  }
  void go_away() {
    std::lock_guard lock(mutex_);
    gone_ = true;
  }
  // From now on every message is acknowledged inside its own send, before
  // the terminal goes on; what came before is acknowledged now.
  void acknowledge_in_send(std::shared_ptr<Terminal> terminal) {
    std::lock_guard lock(mutex_);
    terminal_ = std::move(terminal);
    acknowledge_terminal_output(*terminal_, received_);
  }
  // Waits until the output has passed the high-water mark and then stopped
  // growing for a moment, and returns how much there is.
  std::uint64_t settled() {
    EXPECT_TRUE(eventually([&] { return received() > kOutputHighWater; }));
    std::uint64_t before = received();
    while (true) {
      std::this_thread::sleep_for(300ms);
      const std::uint64_t now = received();
      if (now == before) return now;
      before = now;
    }
  }

 private:
  std::mutex mutex_;
  std::uint64_t received_ = 0;
  std::string tail_;
  bool gone_ = false;
  int probes_ = 0;
  std::shared_ptr<Terminal> terminal_;
};

class PacedTerminalTest : public TerminalTest {
 protected:
  // 12288 lines of 1024 bytes (1025 through the terminal, which writes a
  // line feed as CR LF), three times the high-water mark; then a file that
  // says the agent got past its writes, and the end marker.
  static constexpr std::uint64_t kFlood = 12288u * 1025u;
  std::string flood_scenario() {
    return "when claude\nstdout-repeat 12288 " + std::string(1023, 'x') + "\\n\nwrite-file " +
           (folder_ / "written").string() + " yes\nstdout END\nwait-forever\n";
  }
  bool agent_wrote_everything() { return std::filesystem::exists(folder_ / "written"); }

  Result<std::string> start_paced(PacedPage& page, bool paced = true) {
    TerminalRequest r = request(flood_scenario(), unused_);
    r.paced = paced;
    return start_terminal(registry_, std::move(r), 80, 24, page.sink());
  }
  Channel unused_;
};

TEST_F(PacedTerminalTest, OutputPausesAboveTheHighWaterMarkAndResumesAtTheLowOne) {
  PacedPage page;
  auto started = start_paced(page);
  ASSERT_TRUE(started.ok()) << started.error();
  auto terminal = find_terminal(*registry_, *started);
  ASSERT_TRUE(terminal.ok());

  // Nothing acknowledged: the output stops just past the high-water mark,
  // and the agent is held in its writes.
  const std::uint64_t paused = page.settled();
  EXPECT_GT(paused, kOutputHighWater);
  EXPECT_LE(paused, kOutputHighWater + kOutputMessageBytes);
  EXPECT_FALSE(agent_wrote_everything());

  // Down to one byte above the low-water mark it stays paused; at the mark
  // it goes on.
  acknowledge_terminal_output(**terminal, paused - kOutputLowWater - 1);
  EXPECT_EQ(page.settled(), paused);
  acknowledge_terminal_output(**terminal, 1);
  ASSERT_TRUE(eventually([&] { return page.received() > paused; }));

  // Acknowledged as it comes, every byte arrives, then the marker.
  std::uint64_t acknowledged = paused - kOutputLowWater;
  ASSERT_TRUE(eventually([&] {
    const std::uint64_t now = page.received();
    acknowledge_terminal_output(**terminal, now - acknowledged);
    acknowledged = now;
    return page.tail().ends_with("END");
  }));
  EXPECT_EQ(page.received(), kFlood + 3);
  EXPECT_TRUE(page.tail().ends_with(std::string(20, 'x') + "\r\nEND")) << page.tail();
  EXPECT_TRUE(agent_wrote_everything());
  EXPECT_TRUE(stop_terminal(*registry_, *started).ok());
}

TEST_F(PacedTerminalTest, AcknowledgementsThatOvertakeTheirSendLeaveNothingCounted) {
  PacedPage page;
  auto started = start_paced(page);
  ASSERT_TRUE(started.ok()) << started.error();
  auto terminal = find_terminal(*registry_, *started);
  ASSERT_TRUE(terminal.ok());
  page.acknowledge_in_send(*terminal);
  ASSERT_TRUE(eventually([&] { return page.tail().ends_with("END"); })) << page.received();
  EXPECT_EQ(page.received(), kFlood + 3);
  EXPECT_EQ((*terminal)->output_pacing().in_flight(), 0u);
  EXPECT_TRUE(stop_terminal(*registry_, *started).ok());
}

TEST_F(PacedTerminalTest, APausedTerminalEndsWhenThePageGoesAwayOrOnAStop) {
  enum class Leaving { PageGone, Stop };
  for (Leaving leaving : {Leaving::PageGone, Leaving::Stop}) {
    PacedPage page;
    auto started = start_paced(page);
    ASSERT_TRUE(started.ok()) << started.error();
    auto terminal = find_terminal(*registry_, *started);
    ASSERT_TRUE(terminal.ok());
    EXPECT_GT(page.settled(), kOutputHighWater);
    if (leaving == Leaving::PageGone) {
      // The paused output asks after the page now and then with a probe;
      // the failed send stops the terminal, as any failed send does.
      EXPECT_TRUE(eventually([&] { return page.probes() > 0; }));
      page.go_away();
      EXPECT_TRUE(wait_terminal_end(**terminal).ok());
    } else {
      EXPECT_TRUE(stop_terminal(*registry_, *started).ok());
    }
    EXPECT_TRUE(eventually([&] { return !find_terminal(*registry_, *started).ok(); }))
        << static_cast<int>(leaving);
  }
}

TEST_F(PacedTerminalTest, AnUnpacedReceiverTakesEverythingWithoutAcknowledging) {
  PacedPage page;
  auto started = start_paced(page, false);
  ASSERT_TRUE(started.ok()) << started.error();
  ASSERT_TRUE(eventually([&] { return page.tail().ends_with("END"); }));
  EXPECT_EQ(page.received(), kFlood + 3);
  EXPECT_TRUE(stop_terminal(*registry_, *started).ok());
}

TEST(TerminalEvents, SerializeTheThreeForms) {
  EXPECT_EQ(serialize_terminal_event({TerminalEvent::Type::Data, "\x1b[0mhi"}),
            R"({"type":"data","data":"G1swbWhp"})");
  EXPECT_EQ(serialize_terminal_event({TerminalEvent::Type::Error, "a \"b\"\n"}),
            R"({"type":"error","message":"a \"b\"\n"})");
  EXPECT_EQ(serialize_terminal_event({TerminalEvent::Type::Closed, {}}), R"({"type":"closed"})");
}

}  // namespace
}  // namespace velorin
