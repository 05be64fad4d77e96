#pragma once

// A fixture home for tests that search and run the agents' tools: HOME, PATH
// and SHELL point into a temporary folder for the fixture's life (the login
// shell's PATH holds only an empty folder), the tool search's system folders
// are an empty folder of its own, and the fake agent follows the fixture's
// scenario and records its runs there.

#include <filesystem>
#include <string_view>
#include <vector>

#include "support/lib/fake_agent.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_path.h"

namespace velorin::testing {

class FakeToolHome {
 public:
  FakeToolHome();
  FakeToolHome(const FakeToolHome&) = delete;
  FakeToolHome& operator=(const FakeToolHome&) = delete;

  const std::filesystem::path& home() const { return home_; }

  // A copy of the fake agent at home/folder/name.
  std::filesystem::path install_copy(std::string_view name, std::string_view folder);
  // A copy of the fake agent at home/target and a link home/folder/name to
  // it, as installers that keep versions in their own folder leave it.
  std::filesystem::path install_linked(std::string_view name, std::string_view folder,
                                       std::string_view target);

  // Replaces the fake agent's scenario.
  void scenario(std::string_view text);

  // The fake agent's runs so far.
  std::vector<FakeRun> runs() const;

 private:
  TempDir dir_;
  std::filesystem::path home_;
  ScopedEnv home_env_;
  ScopedEnv path_env_;
  ScopedEnv shell_env_;
  ScopedEnv scenario_env_;
  ScopedEnv record_env_;
  ScopedEnv system_tools_env_;
};

}  // namespace velorin::testing
