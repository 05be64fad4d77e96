/*
 * Feeds both ends of a pipe inside one process, with no child, to check that writing and line
 * reading end in time and report why. Writer and reader get a non-blocking descriptor and an
 * absolute deadline, and failures come back as errno values.
 */
#include "platform/child_pipes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

namespace velorin {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Both ends are non-blocking, so a full or empty pipe answers at once and the waiting is left to
// the code under test. The constructor uses EXPECT because ASSERT returns a value and cannot stand
// in a constructor.
struct NonBlockingPipe {
  PipeEnd read_end, write_end;
  NonBlockingPipe() {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    read_end = PipeEnd(fds[0]);
    write_end = PipeEnd(fds[1]);
  }
};

TEST(WriteToPipe, AGoneReaderIsAnErrorNotTheEndOfTheProcess) {
  struct sigaction old {};
  struct sigaction fatal {};
  fatal.sa_handler = SIG_DFL;
  // With the default action a SIGPIPE would end the test program, so reaching the next check
  // already proves that it was held back.
  sigaction(SIGPIPE, &fatal, &old);
  NonBlockingPipe pipe;
  pipe.read_end.reset();
  auto written = write_to_pipe(pipe.write_end.get(), "hello\n", Clock::now() + 5s);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), EPIPE);
  sigset_t pending;
  sigpending(&pending);
  // A signal that was merely blocked during the write would still be waiting here and could strike
  // later.
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
  sigaction(SIGPIPE, &old, nullptr);
}

TEST(WriteToPipe, AFullPipeWaitsOnlyUntilTheDeadline) {
  NonBlockingPipe pipe;
  // 4 MiB is far more than a pipe holds by default, and nobody reads, so the write must stall part
  // way.
  const std::string bytes(4 * 1024 * 1024, 'x');
  const auto started = Clock::now();
  auto written = write_to_pipe(pipe.write_end.get(), bytes, started + 200ms);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), ETIMEDOUT);
  EXPECT_GE(Clock::now() - started, 200ms);
}

TEST(PipeLineReader, LinesAcrossTheBufferWithALimitAndTheEnd) {
  NonBlockingPipe pipe;
  const std::string text = "ab\ncdefghij\nxyz";
  ASSERT_EQ(::write(pipe.write_end.get(), text.data(), text.size()),
            static_cast<ssize_t>(text.size()));
  pipe.write_end.reset();

  // A buffer smaller than the lines: what is read ahead serves the next one.
  PipeLineReader reader(pipe.read_end.get(), 4);
  const auto deadline = Clock::now() + 5s;
  const std::vector<std::pair<std::size_t, std::string>> steps = {
      {100, "ab\n"},  {5, "cdefg"},  // cut at the limit
      {100, "hij\n"}, {100, "xyz"},  // the end inside a line
      {100, ""},                     // the end
  };
  for (const auto& [limit, expected] : steps) {
    std::string line;
    ASSERT_TRUE(reader.read_line(line, limit, deadline).ok());
    EXPECT_EQ(line, expected);
  }
}

TEST(PipeLineReader, SilenceEndsAtTheDeadline) {
  NonBlockingPipe pipe;
  ASSERT_EQ(::write(pipe.write_end.get(), "par", 3), 3);
  PipeLineReader reader(pipe.read_end.get(), 8192);
  std::string line;
  auto read = reader.read_line(line, 100, Clock::now() + 100ms);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), ETIMEDOUT);
  // What arrived before the deadline stays in the line, so the caller can still use or report it.
  EXPECT_EQ(line, "par");
}

}  // namespace
}  // namespace velorin
