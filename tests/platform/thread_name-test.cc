/*
 * Checks how a long thread name is cut to what the kernel keeps, first as plain text and then on a
 * real thread.
 */
#include "platform/thread_name.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>

namespace velorin {
namespace {

TEST(KernelThreadName, KeepsAtMostFifteenBytesAndWholeCharacters) {
  struct Case {
    std::string name;
    std::string kept;
  };
  // In the last case "é" would take bytes 15 and 16, so only the 14 bytes before it are kept.
  const Case cases[] = {
      {"login-path", "login-path"},
      {"velorin-session", "velorin-session"},  // exactly 15
      {"velorin-session-status", "velorin-session"},
      {"Claude Code-pty-owner", "Claude Code-pty"},
      // "é" would straddle the limit: it goes whole.
      {"abcdefghijklmn\xC3\xA9xyz", "abcdefghijklmn"},
  };
  for (const Case& c : cases) EXPECT_EQ(kernel_thread_name(c.name), c.kept) << c.name;
}

TEST(NameCurrentThread, TheKernelShowsTheName) {
  std::string shown;
  std::thread([&] {
    name_current_thread("velorin-session-status");
    // The name belongs to the thread, so the path uses its thread id; the process's own comm file
    // would show the main thread.
    std::ifstream comm("/proc/self/task/" + std::to_string(syscall(SYS_gettid)) + "/comm");
    std::getline(comm, shown);
  }).join();
  EXPECT_EQ(shown, "velorin-session");
}

}  // namespace
}  // namespace velorin
