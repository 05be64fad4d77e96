#include "platform/own_environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/proc.h"
#include "support/scoped_env.h"

namespace velorin {
namespace {

using namespace std::chrono_literals;

// What a child started by the program finds in its environment.
std::string child_sees(const char* name) {
  auto run = run_with_timeout("/usr/bin/printenv", {name}, std::nullopt, {}, 30s);
  EXPECT_TRUE(run.ok());
  return run.ok() ? run.value().stdout_text : "";
}

TEST(OwnEnvironment, SetForThisProcessButNeverPassedToChildren) {
  testing::ScopedEnv unset("VELORIN_TEST_OWN_ENGINE_OPTION", std::nullopt);
  set_own_environment_variable("VELORIN_TEST_OWN_ENGINE_OPTION", "100000");

  ASSERT_NE(std::getenv("VELORIN_TEST_OWN_ENGINE_OPTION"), nullptr);
  EXPECT_STREQ(std::getenv("VELORIN_TEST_OWN_ENGINE_OPTION"), "100000");
  const auto own = own_environment_variables();
  EXPECT_NE(std::find(own.begin(), own.end(), "VELORIN_TEST_OWN_ENGINE_OPTION"), own.end());
  EXPECT_EQ(child_sees("VELORIN_TEST_OWN_ENGINE_OPTION"), "");
  // A child still gets the value when the program hands it on by name.
  auto run = run_with_timeout("/usr/bin/printenv", {"VELORIN_TEST_OWN_ENGINE_OPTION"}, std::nullopt,
                              {{"VELORIN_TEST_OWN_ENGINE_OPTION", "7"}}, 30s);
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(run.value().stdout_text, "7\n");
}

TEST(OwnEnvironment, TheUsersOwnValueStaysAndIsPassedOn) {
  testing::ScopedEnv users("VELORIN_TEST_USER_ENGINE_OPTION", "500");
  set_own_environment_variable("VELORIN_TEST_USER_ENGINE_OPTION", "100000");

  EXPECT_STREQ(std::getenv("VELORIN_TEST_USER_ENGINE_OPTION"), "500");
  const auto own = own_environment_variables();
  EXPECT_EQ(std::find(own.begin(), own.end(), "VELORIN_TEST_USER_ENGINE_OPTION"), own.end());
  EXPECT_EQ(child_sees("VELORIN_TEST_USER_ENGINE_OPTION"), "500\n");
}

// A value the program replaces for itself (the session bus it stopped
// using): this process reads its own, a child the user's, or nothing when
// the user set none.
TEST(OwnEnvironment, AReplacedValueIsThisProcessesOwnAndChildrenGetTheUsers) {
  struct Case {
    const char* name;
    std::optional<std::string> users;
  };
  const Case cases[] = {
      {"VELORIN_TEST_REPLACED_GIVEN", "unix:path=/run/user/1000/bus"},
      {"VELORIN_TEST_REPLACED_ABSENT", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScopedEnv users(c.name, c.users);
    replace_own_environment_variable(c.name, "disabled:");
    EXPECT_STREQ(std::getenv(c.name), "disabled:");
    EXPECT_EQ(child_sees(c.name), c.users ? *c.users + "\n" : "");
    // A pair the program hands on still wins.
    auto run = run_with_timeout("/usr/bin/printenv", {c.name}, std::nullopt, {{c.name, "7"}}, 30s);
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run.value().stdout_text, "7\n");
  }
}

}  // namespace
}  // namespace velorin
