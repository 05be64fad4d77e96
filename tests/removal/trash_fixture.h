#pragma once

// GLib reads HOME and XDG_DATA_HOME once per process, and GIO picks its
// file system layer once too, so the Trash can be pointed into a fixture
// home only before anything in the process asked for them. A test that
// moves things to the Trash sets the variables and asks
// `trash_in_fixture`; when the process had settled on other folders, the
// test runs itself again alone in a fresh process instead.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/proc.h"
#include "support/scoped_env.h"

namespace velorin::testing {

inline constexpr const char* kFreshProcessVariable = "VELORIN_TEST_FRESH_PROCESS";

// Points HOME, XDG_DATA_HOME and GIO at the fixture for one test.
class TrashEnvironment {
 public:
  TrashEnvironment(const std::filesystem::path& home, const std::filesystem::path& data_home)
      : home_(home),
        data_home_(data_home),
        home_env_("HOME", home.string()),
        data_env_("XDG_DATA_HOME", data_home.string()),
        vfs_env_("GIO_USE_VFS", "local") {}

  // True when GIO's Trash in this process is the fixture's:
  // <data home>/Trash, judged against the fixture's home folder.
  bool trash_in_fixture() const {
    GVfs* vfs = g_vfs_get_default();
    return home_ == g_get_home_dir() && data_home_ == g_get_user_data_dir() &&
           std::strcmp(G_OBJECT_TYPE_NAME(vfs), "GLocalVfs") == 0;
  }

  std::filesystem::path trash_files() const { return data_home_ / "Trash" / "files"; }

 private:
  std::filesystem::path home_;
  std::filesystem::path data_home_;
  ScopedEnv home_env_;
  ScopedEnv data_env_;
  ScopedEnv vfs_env_;
};

// Runs the current test again, alone, in a fresh process and fails this
// one when it fails there.
inline void rerun_current_test_in_fresh_process() {
  if (std::getenv(kFreshProcessVariable) != nullptr) {
    ADD_FAILURE() << "GIO's folders were settled before the test began, even in a fresh process";
    return;
  }
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter =
      std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  auto run = run_with_timeout("/proc/self/exe", {filter}, std::nullopt,
                              {{kFreshProcessVariable, "1"}}, std::chrono::seconds(90));
  ASSERT_TRUE(run.ok()) << run.error().text;
  EXPECT_EQ(run->code, 0) << run->stdout_text << run->stderr_text;
  EXPECT_NE(run->stdout_text.find("[  PASSED  ] 1 test"), std::string::npos) << run->stdout_text;
}

}  // namespace velorin::testing
