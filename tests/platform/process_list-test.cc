/*
 * Checks how the process code reads the kernel's process records, first on made-up stat lines and
 * then on live processes. The live tests fork real children, look at them through the single,
 * listing and child-list calls, and compare the answers with each other and with getpid and
 * getppid. A child has to stay unreaped while it is being looked up, because its record goes away
 * once waitpid has collected it.
 */
#include "platform/process_list.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace velorin {
namespace {

TEST(ParseProcessStat, ReadsTheFieldsAfterTheLastParenthesis) {
  // These are the fields from the fifth on. The start time is field 22 of the line, so it is the
  // 18th value here, 987654.
  const std::string tail = " 1 1 0 -1 4194560 100 0 0 0 5 3 0 0 20 0 1 0 987654 1000 100";
  struct Case {
    std::string text;
    pid_t pid;
    char state;
    pid_t parent;
  };
  const Case cases[] = {
      {"42 (sleep) S 7" + tail, 42, 'S', 7},
      {"43 (a b) c) Z 1" + tail, 43, 'Z', 1},  // blanks and ")" in the name
      {"44 ()) R 9" + tail + "\n", 44, 'R', 9},
  };
  for (const Case& c : cases) {
    auto info = parse_process_stat(c.text);
    ASSERT_TRUE(info) << c.text;
    EXPECT_EQ(info->pid, c.pid);
    EXPECT_EQ(info->state, c.state);
    EXPECT_EQ(info->parent, c.parent);
    EXPECT_EQ(info->start_ticks, 987654u) << c.text;
  }
  // A line that stops anywhere before the start time is refused whole, as is a pid that is not a
  // number; no partly filled result comes back.
  for (const std::string& bad : std::vector<std::string>{
           "", "42", "42 (sleep", "42 (sleep) S", "42 (sleep) S 7 1 1", "x (sleep) S 7" + tail}) {
    EXPECT_FALSE(parse_process_stat(bad)) << bad;
  }
}

TEST(ProcessList, SeesThisProcessAndAnUnreapedChildAsAZombie) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // _exit skips the exit handlers and buffered output the child copied from the test process.
  if (child == 0) _exit(0);
  // Not reaped yet: the child stays a zombie with its parent.
  std::optional<ProcessInfo> info;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // fork returns before the child has ended, so an early read can still find it running; polling
  // waits for the zombie state.
  while (std::chrono::steady_clock::now() < deadline) {
    info = read_process(child);
    if (info && info->zombie()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->zombie());
  EXPECT_EQ(info->parent, getpid());

  auto listed = list_processes();
  ASSERT_TRUE(listed.ok()) << listed.error().message();
  auto self = std::find_if(listed->begin(), listed->end(),
                           [](const ProcessInfo& p) { return p.pid == getpid(); });
  ASSERT_NE(self, listed->end());
  EXPECT_EQ(self->parent, getppid());
  EXPECT_EQ(self->start_ticks, read_process(getpid())->start_ticks);
  EXPECT_TRUE(std::any_of(listed->begin(), listed->end(),
                          [&](const ProcessInfo& p) { return p.pid == child && p.zombie(); }));

  // Reaping must follow the listing above, which still expects the zombie.
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(read_process(child));
}

// The kernel's child lists name a child started by another thread too
// (each thread keeps its own list), and nothing for a process that is gone.
TEST(ProcessChildren, NamesTheChildrenOfEveryThreadOfAProcess) {
  pid_t from_thread = -1;
  // The join makes from_thread ready to read here without a lock.
  std::thread([&] {
    from_thread = fork();
    if (from_thread == 0) {
      pause();
      _exit(0);
    }
  }).join();
  ASSERT_GT(from_thread, 0);
  const pid_t from_main = fork();
  if (from_main == 0) {
    pause();
    _exit(0);
  }
  ASSERT_GT(from_main, 0);
  auto children = process_children(getpid());
  ASSERT_TRUE(children.has_value());
  EXPECT_NE(std::find(children->begin(), children->end(), from_main), children->end());
  EXPECT_NE(std::find(children->begin(), children->end(), from_thread), children->end());
  // Both children sit in pause() for good, so they are killed, and then reaped so that the last
  // check asks about a pid that is gone.
  for (pid_t child : {from_main, from_thread}) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  EXPECT_FALSE(process_children(from_main).has_value());
}

}  // namespace
}  // namespace velorin
