#include "sessions/process_tree.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "base/i18n.h"

namespace velorin {
namespace {

using namespace std::chrono_literals;

// A pretend machine: processes with parents, sessions and start times, and
// signals that act on them the way the kernel would (SIGSTOP freezes, SIGKILL
// leaves a zombie).
class FakeMachine {
 public:
  struct Process {
    pid_t parent = 1;
    pid_t session = 1;
    std::uint64_t start = 1;
    char state = 'S';
  };

  void add(pid_t pid, pid_t parent, pid_t session, std::uint64_t start = 1) {
    processes[pid] = Process{parent, session, start, 'S'};
  }

  ProcessOps ops() {
    ProcessOps ops;
    ops.list = [this]() -> Result<std::vector<ProcessInfo>, OsError> {
      ++listed;
      if (list_error) return Err{OsError{list_error}};
      std::vector<ProcessInfo> all;
      for (const auto& [pid, p] : processes)
        all.push_back(ProcessInfo{pid, p.parent, p.state, p.start});
      return all;
    };
    ops.read = [this](pid_t pid) -> std::optional<ProcessInfo> {
      auto found = processes.find(pid);
      if (found == processes.end()) return std::nullopt;
      const Process& p = found->second;
      return ProcessInfo{pid, p.parent, p.state, p.start};
    };
    ops.session_of = [this](pid_t pid) {
      auto found = processes.find(pid);
      return found == processes.end() ? pid_t{-1} : found->second.session;
    };
    ops.send_signal = [this](pid_t pid, int signal) {
      signals.emplace_back(pid, signal);
      if (auto error = refuse.find(pid); error != refuse.end()) return error->second;
      if (vanish.erase(pid) != 0) {
        processes.erase(pid);
        return ESRCH;
      }
      auto found = processes.find(pid);
      if (found == processes.end()) return ESRCH;
      if (on_signal) on_signal(pid, signal);
      if (signal == SIGSTOP) found->second.state = 'T';
      if (signal == SIGKILL && !immortal.contains(pid)) found->second.state = 'Z';
      return 0;
    };
    ops.children = [this](pid_t pid) -> std::optional<std::vector<pid_t>> {
      ++children_asked;
      if (!processes.contains(pid)) return std::nullopt;
      std::vector<pid_t> children;
      for (const auto& [child, p] : processes) {
        if (p.parent == pid) children.push_back(child);
      }
      return children;
    };
    ops.sleep = [this](std::chrono::milliseconds time) { clock += time; };
    ops.now = [this] { return std::chrono::steady_clock::time_point(clock); };
    return ops;
  }

  std::set<pid_t> signalled_with(int signal) const {
    std::set<pid_t> pids;
    for (const auto& [pid, s] : signals) {
      if (s == signal) pids.insert(pid);
    }
    return pids;
  }

  std::map<pid_t, Process> processes;
  std::vector<std::pair<pid_t, int>> signals;
  std::map<pid_t, int> refuse;  // pid -> the error kill gives
  std::set<pid_t> immortal;     // survives SIGKILL
  std::set<pid_t> vanish;       // ends just before the signal arrives
  std::function<void(pid_t, int)> on_signal;
  int list_error = 0;
  int listed = 0;
  int children_asked = 0;
  std::chrono::steady_clock::duration clock{};
};

std::set<pid_t> tracked_pids(const ProcessTree& tree) {
  std::set<pid_t> pids;
  for (const auto& entry : tree.tracked()) pids.insert(entry.first);
  return pids;
}

// The agent 100 leads session 100.
class ProcessTreeTest : public ::testing::Test {
 protected:
  ProcessTreeTest() {
    machine.add(100, 1, 100);
    machine.add(101, 100, 100);  // child
    machine.add(102, 101, 100);  // grandchild
    machine.add(103, 1, 100);    // left its parent, still in the session
    machine.add(104, 101, 104);  // started its own session while its parent was tracked
    machine.add(105, 1, 105);    // its own session, parent not tracked
    machine.add(200, 1, 200);    // unrelated
    machine.add(106, 100, 100);
    machine.processes[106].state = 'Z';  // zombie child
  }

  FakeMachine machine;
};

TEST_F(ProcessTreeTest, AChildWithoutPidTracksNothing) {
  ProcessTree tree(machine.ops());
  auto tracked = tree.track(std::nullopt);
  ASSERT_FALSE(tracked.ok());
  EXPECT_EQ(tracked.error(), "Session process has no PID");
  EXPECT_TRUE(tree.tracked().empty());
  EXPECT_EQ(tree.root(), 0);
}

TEST_F(ProcessTreeTest, TracksDescendantsAndTheSessionButNotOthers) {
  ProcessTree tree(machine.ops());
  ASSERT_TRUE(tree.track(100).ok());
  EXPECT_EQ(tracked_pids(tree), (std::set<pid_t>{100, 101, 102, 103, 104}));
}

TEST_F(ProcessTreeTest, MembersStayAfterTheirParentDiesButTheSessionNeedsAnAnchor) {
  ProcessTree tree(machine.ops());
  ASSERT_TRUE(tree.track(100).ok());
  // The agent and its child end; the grandchildren are reparented.
  machine.processes.erase(100);
  machine.processes.erase(101);
  machine.processes[102].parent = 1;
  machine.processes[104].parent = 1;
  machine.add(107, 1, 100);  // a newcomer of the session: 103 still anchors it
  ASSERT_TRUE(tree.refresh().ok());
  EXPECT_EQ(tracked_pids(tree), (std::set<pid_t>{102, 103, 104, 107}));

  // Once no member of the session is left, the session id alone takes no one in.
  for (pid_t pid : {102, 103, 107}) machine.processes.erase(pid);
  machine.add(108, 1, 100);
  ASSERT_TRUE(tree.refresh().ok());
  EXPECT_EQ(tracked_pids(tree), (std::set<pid_t>{104}));
}

// While the session runs the set is followed through each member's own
// children, never the whole process list: newcomers below a member join,
// members that ended leave, and the session's other processes wait for
// the next whole look (the stop begins with one).
TEST_F(ProcessTreeTest, FollowingAsksOnlyTheMembersForTheirChildren) {
  ProcessTree tree(machine.ops());
  ASSERT_TRUE(tree.track(100).ok());
  const int listed = machine.listed;
  machine.add(110, 102, 100);  // a grandchild's child
  machine.add(111, 110, 111);  // and its child, in a session of its own
  machine.add(112, 1, 100);    // a newcomer of the session outside the tree
  machine.processes.erase(103);
  machine.processes[101].state = 'Z';
  ASSERT_TRUE(tree.follow().ok());
  EXPECT_EQ(machine.listed, listed) << "the whole process list was read";
  EXPECT_GT(machine.children_asked, 0);
  EXPECT_EQ(tracked_pids(tree), (std::set<pid_t>{100, 102, 104, 110, 111}));
  ASSERT_TRUE(tree.refresh().ok());
  EXPECT_TRUE(tracked_pids(tree).contains(112));

  // Without the kernel's lists, following is the whole look.
  ProcessOps plain = machine.ops();
  plain.children = nullptr;
  ProcessTree second(plain);
  ASSERT_TRUE(second.track(100).ok());
  ASSERT_TRUE(second.follow().ok());
  EXPECT_TRUE(tracked_pids(second).contains(112));
}

TEST_F(ProcessTreeTest, AReusedPidIsDroppedAndNeverSignalled) {
  ProcessTree tree(machine.ops());
  ASSERT_TRUE(tree.track(100).ok());
  // 104 ends and an unrelated process gets its pid.
  machine.processes[104] = FakeMachine::Process{1, 900, 77, 'S'};
  ASSERT_TRUE(tree.stop().ok());
  EXPECT_FALSE(machine.signalled_with(SIGSTOP).contains(104));
  EXPECT_FALSE(machine.signalled_with(SIGKILL).contains(104));
  EXPECT_EQ(machine.processes[104].state, 'S');

  // Reused between the refresh and the signal: the record read again tells.
  ProcessTree second(machine.ops());
  machine.add(300, 1, 300, 5);
  machine.add(301, 300, 300, 5);
  ASSERT_TRUE(second.track(300).ok());
  machine.processes[301].start = 6;
  ASSERT_TRUE(second.signal_tracked(SIGKILL).ok());
  EXPECT_EQ(machine.signalled_with(SIGKILL).count(301), 0u);
}

TEST_F(ProcessTreeTest, StopFreezesUntilTheSetStopsGrowingThenKills) {
  ProcessTree tree(machine.ops());
  ASSERT_TRUE(tree.track(100).ok());
  // 102 forks once more just as it is frozen.
  machine.on_signal = [&](pid_t pid, int signal) {
    if (pid == 102 && signal == SIGSTOP && !machine.processes.contains(110)) {
      machine.add(110, 102, 100);
    }
  };
  ASSERT_TRUE(tree.stop().ok());
  EXPECT_TRUE(tree.tracked().empty());
  const std::set<pid_t> all{100, 101, 102, 103, 104, 110};
  EXPECT_EQ(machine.signalled_with(SIGSTOP), all);
  EXPECT_EQ(machine.signalled_with(SIGKILL), all);
  // No SIGKILL before the last SIGSTOP.
  std::size_t last_stop = 0, first_kill = machine.signals.size();
  for (std::size_t i = 0; i < machine.signals.size(); ++i) {
    if (machine.signals[i].second == SIGSTOP) last_stop = i;
    if (machine.signals[i].second == SIGKILL) first_kill = std::min(first_kill, i);
  }
  EXPECT_LT(last_stop, first_kill);
  // Zombies are gone as far as the tree is concerned, and never signalled.
  EXPECT_FALSE(machine.signalled_with(SIGSTOP).contains(106));
  EXPECT_EQ(machine.processes[200].state, 'S');
  EXPECT_EQ(machine.processes[105].state, 'S');
}

TEST_F(ProcessTreeTest, FailuresOfListingAndSignalling) {
  {
    ProcessTree tree(machine.ops());
    machine.vanish.insert(101);  // gone between the check and kill
    ASSERT_TRUE(tree.track(100).ok());
    EXPECT_TRUE(tree.stop().ok());
    EXPECT_TRUE(tree.tracked().empty());
  }
  {
    ProcessTree tree(machine.ops());
    machine.processes.clear();
    machine.add(100, 1, 100);
    machine.add(101, 100, 100);
    ASSERT_TRUE(tree.track(100).ok());
    machine.refuse[101] = EPERM;
    auto stopped = tree.stop();
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error(),
              translate("Cannot stop session process {}: {}", 101, OsError{EPERM}));
    machine.refuse.clear();
    machine.list_error = EMFILE;
    auto refreshed = tree.refresh();
    ASSERT_FALSE(refreshed.ok());
    EXPECT_EQ(refreshed.error(),
              translate("Cannot inspect session descendants: {}", OsError{EMFILE}));
    machine.list_error = 0;
  }
}

TEST_F(ProcessTreeTest, AProcessThatSurvivesSigkillEndsTheStopAfterTheLimit) {
  machine.immortal.insert(102);
  ProcessOps ops = machine.ops();
  ops.kill_limit = 2s;
  ProcessTree tree(ops);
  ASSERT_TRUE(tree.track(100).ok());
  auto stopped = tree.stop();
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error(), "Session processes did not end within 2 s of SIGKILL: 102");
  EXPECT_GE(machine.clock, 2s);
  EXPECT_LT(machine.clock, 3s);
  machine.immortal.clear();
}

// The real thing: a session leader with a child in its session and a
// grandchild that started a session of its own; the leader dies first.
TEST(ProcessTreeOnThisMachine, StopsWhatTheAgentLeftBehind) {
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t agent = fork();
  ASSERT_GE(agent, 0);
  if (agent == 0) {
    setsid();
    pid_t pids[2];
    for (int i = 0; i < 2; ++i) {
      pids[i] = fork();
      if (pids[i] == 0) {
        if (i == 1) setsid();
        execlp("sleep", "sleep", "1000", static_cast<char*>(nullptr));
        _exit(127);
      }
    }
    (void)!::write(report[1], pids, sizeof pids);
    pause();
    _exit(0);
  }
  close(report[1]);
  pid_t sleeps[2] = {0, 0};
  ASSERT_EQ(::read(report[0], sleeps, sizeof sleeps), static_cast<ssize_t>(sizeof sleeps));
  close(report[0]);

  {
    ProcessTree tree;
    ASSERT_TRUE(tree.track(agent).ok());
    EXPECT_TRUE(tree.tracked().contains(sleeps[0]));
    EXPECT_TRUE(tree.tracked().contains(sleeps[1]));
    kill(agent, SIGKILL);
    waitpid(agent, nullptr, 0);
    auto stopped = tree.stop();
    ASSERT_TRUE(stopped.ok()) << stopped.error();
    EXPECT_TRUE(tree.tracked().empty());
  }
  for (pid_t pid : sleeps) {
    auto info = read_process(pid);
    EXPECT_TRUE(!info || info->zombie()) << pid;
  }
}

}  // namespace
}  // namespace velorin
