#pragma once

// Real git repositories in a temporary folder for the git tests. The
// fixture gives git a home of its own (no user or system configuration
// leaks in) and makes commits with a fixed author.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "platform/proc.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace velorin::testing {

// The git the code under test is given: the one on the path.
inline const std::filesystem::path kGit = "git";

class GitFixture : public ::testing::Test {
 protected:
  GitFixture() { std::filesystem::create_directories(dir_ / "home"); }

  // Runs the real git for setting a repository up; a failure fails the test.
  std::string git(const std::filesystem::path& folder, const std::vector<std::string>& args) {
    auto run = run_with_timeout("git", args, folder, setup_env(), std::chrono::seconds(60));
    EXPECT_TRUE(run.ok()) << (run.ok() ? "" : run.error().message());
    if (!run.ok()) return {};
    EXPECT_EQ(run->code, 0) << "git " << args.front() << ": " << run->stderr_text;
    return run->stdout_text;
  }

  // A new repository with the branch "main" and, unless `commits` is 0,
  // that many empty commits.
  std::filesystem::path make_repo(std::string_view name, int commits = 1) {
    const std::filesystem::path repo = dir_ / name;
    std::filesystem::create_directories(repo);
    git(repo, {"init", "-q", "-b", "main"});
    for (int i = 1; i <= commits; ++i) commit(repo, "commit " + std::to_string(i));
    return std::filesystem::canonical(repo);
  }

  void commit(const std::filesystem::path& repo, const std::string& subject) {
    git(repo, {"commit", "-q", "--allow-empty", "-m", subject});
  }

  std::string head_of(const std::filesystem::path& repo) {
    std::string id = git(repo, {"rev-parse", "HEAD"});
    if (!id.empty() && id.back() == '\n') id.pop_back();
    return id;
  }

  // Writes an executable shell script.
  static void write_script(const std::filesystem::path& file, std::string_view body) {
    write_file(file, "#!/bin/sh\n" + std::string(body));
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
  }

  TempDir dir_;

 private:
  EnvPairs setup_env() const {
    return {{"GIT_CONFIG_NOSYSTEM", "1"},
            {"GIT_AUTHOR_NAME", "Ann"},
            {"GIT_AUTHOR_EMAIL", "ann@example.test"},
            {"GIT_COMMITTER_NAME", "Ann"},
            {"GIT_COMMITTER_EMAIL", "ann@example.test"},
            {"LC_ALL", "C"},
            // A commit would start a maintenance run of its own after it:
            // a process per commit that sets nothing up.
            {"GIT_CONFIG_COUNT", "1"},
            {"GIT_CONFIG_KEY_0", "maintenance.auto"},
            {"GIT_CONFIG_VALUE_0", "false"}};
  }

  // The code under test inherits these: git reads no configuration of the
  // real user's.
  ScopedEnv home_{"HOME", (dir_ / "home").string()};
  ScopedEnv xdg_config_{"XDG_CONFIG_HOME", (dir_ / "home" / ".config").string()};
};

}  // namespace velorin::testing
