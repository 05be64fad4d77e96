#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/own_environment.h"
#include "self_update/installation.h"
#include "support/temp_dir.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;

// The restart after an update hands the new program the user's environment:
// what the program set for itself stays behind, or the new program would take
// it for the user's own and pass it to every terminal and tool it starts.
TEST(RestartInto, TheNewProgramGetsTheUsersEnvironmentWithoutTheProgramsOwn) {
  testing::TempDir installation;
  const fs::path program = installation / std::string(kMainProgram);
  testing::write_file(program, "#!/bin/sh\nenv > \"$(dirname \"$0\")/environment.txt\"\n");
  fs::permissions(program, fs::perms::owner_all);

  const pid_t pid = ::fork();
  ASSERT_NE(pid, -1);
  if (pid == 0) {
    // The restart replaces the process, so it runs in a child of the test.
    ::setenv("VELORIN_TEST_RESTART_USER", "kept", 1);
    ::unsetenv("VELORIN_TEST_RESTART_OWN");
    set_own_environment_variable("VELORIN_TEST_RESTART_OWN", "100000");
    (void)restart_into(installation.path());
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  const std::string environment = testing::read_file(installation / "environment.txt");
  EXPECT_NE(environment.find("VELORIN_TEST_RESTART_USER=kept\n"), std::string::npos);
  EXPECT_EQ(environment.find("VELORIN_TEST_RESTART_OWN"), std::string::npos);
}

}  // namespace
}  // namespace velorin
