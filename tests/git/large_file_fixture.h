#pragma once

// Repositories with large files for the git tests: the user's large-file
// filter installed as `git lfs install` installs it, in the fixture home's
// global configuration, with git-lfs on the PATH of the fixture's git and
// of the program under test. A machine without git-lfs skips these tests
// (tools/install-deps.sh installs it).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "git/git_fixture.h"
#include "support/scoped_env.h"
#include "support/test_path.h"

namespace velorin::testing {

class LargeFileFixture : public GitFixture {
 protected:
  void SetUp() override {
    std::filesystem::path bin;
    try {
      bin = link_system_programs(dir_ / "lfs-bin", {"git-lfs"});
    } catch (const std::runtime_error&) {
      GTEST_SKIP() << "git-lfs is not installed (tools/install-deps.sh installs it)";
    }
    const char* inherited = std::getenv("PATH");
    path_.emplace("PATH", bin.string() + ":" + (inherited ? inherited : ""));
    git(dir_.path(), {"lfs", "install", "--skip-repo"});
  }

  // A new repository whose *.bin files go through the large-file filter.
  std::filesystem::path make_large_file_repo(const std::string& name) {
    const std::filesystem::path repo = make_repo(name, 0);
    write_file(repo / ".gitattributes", "*.bin filter=lfs -text\n");
    return repo;
  }

  // The SHA-256 the committed pointer of `file` (a path in `repo`) names.
  std::string committed_oid(const std::filesystem::path& repo, const std::string& file) {
    const std::string pointer = git(repo, {"show", "HEAD:" + file});
    const std::string key = "oid sha256:";
    const std::size_t at = pointer.find(key);
    EXPECT_NE(at, std::string::npos) << pointer;
    if (at == std::string::npos) return {};
    return pointer.substr(at + key.size(), 64);
  }

  // Where git-lfs stores a content of that SHA-256 in `repo`.
  static std::filesystem::path object_path(const std::filesystem::path& repo,
                                           const std::string& oid) {
    return repo / ".git" / "lfs" / "objects" / oid.substr(0, 2) / oid.substr(2, 2) / oid;
  }

  // Makes `file` newer than the index says, so that git reads its content
  // to tell whether it changed.
  static void touch(const std::filesystem::path& file) {
    std::filesystem::last_write_time(
        file, std::filesystem::last_write_time(file) + std::chrono::seconds(30));
  }

 private:
  std::optional<ScopedEnv> path_;
};

}  // namespace velorin::testing
