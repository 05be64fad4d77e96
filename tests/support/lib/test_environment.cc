// Every test process starts from an environment of its own: PATH holds only
// links to the shell utilities in a folder this process owns, the login
// shell is a fake one answering that same folder, and the tool search's
// system folders are an empty folder. A test that needs more builds it; none
// sees the tools installed on the machine that runs it, nor the user's own
// login shell.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>

#include "support/lib/fake_agent.h"
#include "support/temp_dir.h"
#include "support/test_path.h"

namespace velorin::testing {
namespace {

class OwnEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<TempDir>();
    const std::filesystem::path bin = link_shell_utilities(*dir_ / "bin");
    std::filesystem::create_directories(*dir_ / "system-tools");
    write_fake_login_shell(*dir_ / "login-shell", bin.string());
    setenv("PATH", bin.c_str(), 1);
    setenv("SHELL", (*dir_ / "login-shell").c_str(), 1);
    setenv(kSystemToolFoldersVariable, (*dir_ / "system-tools").c_str(), 1);
  }
  void TearDown() override { dir_.reset(); }

 private:
  std::unique_ptr<TempDir> dir_;
};

[[maybe_unused]] ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new OwnEnvironment);

}  // namespace
}  // namespace velorin::testing
