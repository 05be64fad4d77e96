/*
 * Runs real programs on pseudo-terminals and checks what they see of their terminal, signals and
 * descriptors, and how their end is reported. Most tests go through one helper that opens the
 * terminal, takes its reader and writer, spawns the program and then drops the parent's hold on
 * the child side. That last step matters: while any copy of the child side is open, reading to the
 * end of the output would not finish. Scripts block in the shell's read until the test writes a
 * line, which fixes the order of events between the two processes.
 */
#include "platform/pty.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "support/lib/fake_agent.h"
#include "support/temp_dir.h"

namespace velorin {
namespace {

using testing::TempDir;

std::vector<std::string> this_environment() {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
  return env;
}

// Reads the terminal's output until the text holds `wanted`, or to its end
// when `wanted` is empty.
std::string read_output(PtyStream& reader, std::string_view wanted = {}) {
  std::string output;
  char buffer[4096];
  while (wanted.empty() || output.find(wanted) == std::string::npos) {
    auto n = reader.read(buffer, sizeof buffer);
    EXPECT_TRUE(n.ok()) << n.error().message();
    if (!n.ok() || *n == 0) break;
    output.append(buffer, *n);
  }
  return output;
}

struct StartedPty {
  Pty pty;
  PtyStream reader;
  PtyStream writer;
  PtyChild child;
};

// Uses EXPECT because ASSERT cannot return from a function with a result. The second
// take_input_writer call has to fail, since the first has already handed the writer over.
StartedPty start(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                 TerminalSize size = {24, 80}, std::filesystem::path program = "/bin/sh") {
  auto pty = Pty::open(size);
  EXPECT_TRUE(pty.ok()) << pty.error().message();
  auto reader = pty->output_reader();
  auto writer = pty->take_input_writer();
  EXPECT_TRUE(reader.ok() && writer.ok());
  EXPECT_FALSE(pty->take_input_writer().ok()) << "the writer is handed out once";
  auto child = pty->spawn(PtyCommand{program, args, cwd, this_environment()});
  EXPECT_TRUE(child.ok()) << child.error().message();
  pty->drop_child_side();
  return StartedPty{std::move(*pty), std::move(*reader), std::move(*writer), std::move(*child)};
}

TEST(Pty, RunsTheChildAsASessionLeaderOnItsOwnControllingTerminal) {
  TempDir folder;
  // Opening /dev/tty works only for a process with a controlling terminal, so "ctty" proves there
  // is one. The closing read keeps the shell alive while its session is looked up.
  StartedPty s = start({"-c", "pwd; stty size; exec 3</dev/tty && echo ctty; read x"},
                       folder.path(), {33, 101});
  const std::string output = read_output(s.reader, "ctty\r\n");
  // The terminal turns each newline into "\r\n", and stty prints rows before columns, so {33, 101}
  // shows as "33 101".
  EXPECT_EQ(output, folder.path().string() + "\r\n33 101\r\nctty\r\n");
  EXPECT_EQ(getsid(*s.child.pid()), *s.child.pid());
  EXPECT_NE(getsid(*s.child.pid()), getsid(0));

  // The shell's `read` takes the line and the shell ends.
  ASSERT_TRUE(s.writer.write_all("done\n").ok());
  auto status = s.child.wait();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->text(), "Success");
  read_output(s.reader);  // ends (EIO) once the child side is closed everywhere
}

TEST(Pty, ResizeReachesTheChild) {
  TempDir folder;
  StartedPty s = start({"-c", "read x; stty size"}, folder.path());
  // The shell is still waiting in read, so stty can run only after the new size is set and the
  // newline has been written.
  ASSERT_TRUE(s.pty.resize({40, 120}).ok());
  ASSERT_TRUE(s.writer.write_all("\n").ok());
  EXPECT_NE(read_output(s.reader).find("40 120"), std::string::npos);
}

TEST(Pty, TheChildGetsDefaultSignalsAndNoOtherDescriptor) {
  TempDir folder;
  testing::write_file(folder / "scenario",
                      "when claude\nlist-fds\nproc-status SigBlk\nproc-status SigIgn\nexit 0\n");
  const auto tool = testing::install_fake_tool(folder / "bin", "claude");
  // A descriptor without close-on-exec, a blocked and an ignored signal: the
  // child must inherit none of them.
  const int stray = open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 0);
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  // A blocked mask and ignored signals survive exec, so the spawn itself has to reset them for the
  // child.
  pthread_sigmask(SIG_BLOCK, &block, &old_mask);
  auto old_hup = signal(SIGHUP, SIG_IGN);

  auto env = this_environment();
  env.push_back("VELORIN_FAKE_SCENARIO=" + (folder / "scenario").string());
  auto pty = Pty::open({24, 80});
  ASSERT_TRUE(pty.ok());
  auto reader = pty->output_reader();
  ASSERT_TRUE(reader.ok());
  auto child = pty->spawn(PtyCommand{tool, {}, folder.path(), env});

  // The test's own signal state is restored before the next assertion, which could otherwise leave
  // it changed for later tests.
  signal(SIGHUP, old_hup);
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  close(stray);
  ASSERT_TRUE(child.ok()) << child.error().message();
  pty->drop_child_side();

  // 0 to 2 are the terminal; 3 is the listing's own folder descriptor.
  const std::string output = read_output(*reader);
  // The descriptor line takes 9 characters with its "\r\n" and the blocked mask 16 digits plus 2,
  // 27 in all; the ignored mask is the next 16 digits.
  ASSERT_EQ(output.substr(0, 27), "0 1 2 3\r\n0000000000000000\r\n") << output;
  // The C library's spawn leaves its two internal signals (32 and 33, below
  // SIGRTMIN and never seen by programs) ignored; every other one is at its
  // default.
  const std::uint64_t ignored = std::stoull(output.substr(27, 16), nullptr, 16);
  // Signal n is bit n - 1, so shifts of 31 and 32 clear signals 32 and 33. An inherited SIGHUP,
  // signal 1, would leave bit 0 set and fail here.
  EXPECT_EQ(ignored & ~((1ull << 31) | (1ull << 32)), 0u) << output;
  EXPECT_TRUE(child->wait()->success());
}

TEST(Pty, ExitStatusTexts) {
  EXPECT_EQ((ExitStatus{0, 0}.text()), "Success");
  EXPECT_EQ((ExitStatus{3, 0}.text()), "Exited with code 3");
  EXPECT_EQ((ExitStatus{std::nullopt, SIGKILL}.text()), "Terminated by SIGKILL (Killed)");

  TempDir folder;
  // $$ is the shell's own pid, so the shell ends itself by a signal rather than with an exit code.
  StartedPty s = start({"-c", "kill -TERM $$"}, folder.path());
  EXPECT_EQ(s.child.wait()->text(), "Terminated by SIGTERM (Terminated)");
}

TEST(Pty, KillEndsTheChildAndAStartFailureIsAnError) {
  TempDir folder;
  StartedPty s = start({"-c", "read x"}, folder.path());
  // Polling a running child succeeds with an empty value, which differs from a failed poll.
  auto polled = s.child.try_wait();
  ASSERT_TRUE(polled.ok());
  EXPECT_FALSE(*polled) << "still running";
  ASSERT_TRUE(s.child.kill().ok());
  EXPECT_EQ(s.child.wait()->signal, SIGKILL);
  EXPECT_TRUE(s.child.kill().ok()) << "a reaped child is left alone";

  auto pty = Pty::open({24, 80});
  ASSERT_TRUE(pty.ok());
  auto missing = pty->spawn(PtyCommand{folder / "no-such-program", {}, folder.path(), {}});
  ASSERT_FALSE(missing.ok());
  // The failure to start the program reaches the caller as the spawn's own error code, not as a
  // child that exits at once.
  EXPECT_EQ(missing.error().code, ENOENT);
}

}  // namespace
}  // namespace velorin
