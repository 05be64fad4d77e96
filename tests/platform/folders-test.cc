/*
 * Checks how the user's config, data and cache folders follow from the XDG variables, from HOME
 * and, when HOME is unusable, from the account entry. Each test sets the variables its
 * expectations depend on, so the environment of the machine running the tests does not decide the
 * result.
 */
#include "platform/folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "support/scoped_env.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;

using testing::ScopedEnv;

// One value goes to all three variables at once; nullopt stands for an unset variable.
struct XdgCase {
  const char* label;
  std::optional<std::string> value;  // of XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_CACHE_HOME
  fs::path config, data, cache;
};

TEST(Folders, XdgValuesCountOnlyWhenAbsolute) {
  const XdgCase cases[] = {
      {"unset", std::nullopt, "/h/me/.config", "/h/me/.local/share", "/h/me/.cache"},
      {"empty", "", "/h/me/.config", "/h/me/.local/share", "/h/me/.cache"},
      {"relative", "rel/xdg", "/h/me/.config", "/h/me/.local/share", "/h/me/.cache"},
      {"absolute", "/x/y", "/x/y", "/x/y", "/x/y"},
  };
  // Gives the defaults a known root: with no usable XDG value, the config folder is "/h/me" plus
  // ".config".
  ScopedEnv home("HOME", "/h/me");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedEnv config("XDG_CONFIG_HOME", c.value);
    ScopedEnv data("XDG_DATA_HOME", c.value);
    ScopedEnv cache("XDG_CACHE_HOME", c.value);
    EXPECT_EQ(user_config_folder(), c.config);
    EXPECT_EQ(user_data_folder(), c.data);
    EXPECT_EQ(user_cache_folder(), c.cache);
    // The id is appended as a single path component, dots included.
    EXPECT_EQ(app_config_folder("dev.velorin.test"), c.config / "dev.velorin.test");
    EXPECT_EQ(app_data_folder("dev.velorin.test"), c.data / "dev.velorin.test");
    EXPECT_EQ(app_cache_folder("dev.velorin.test"), c.cache / "dev.velorin.test");
  }
}

// The three variables are in three different states, so reading the wrong one shows: a data folder
// taken from XDG_CONFIG_HOME would be /conf/id.
TEST(Folders, EachXdgVariableGovernsOnlyItsOwnFolder) {
  ScopedEnv home("HOME", "/h/me");
  ScopedEnv config("XDG_CONFIG_HOME", "/conf");
  ScopedEnv data("XDG_DATA_HOME", std::nullopt);
  ScopedEnv cache("XDG_CACHE_HOME", "cache-relative");
  EXPECT_EQ(app_config_folder("id"), fs::path("/conf/id"));
  EXPECT_EQ(app_data_folder("id"), fs::path("/h/me/.local/share/id"));
  EXPECT_EQ(app_cache_folder("id"), fs::path("/h/me/.cache/id"));
}

TEST(Folders, AnUnusableHomeVariableFallsBackToTheAccountEntry) {
  for (std::optional<std::string> value :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("relative/home")}) {
    ScopedEnv home("HOME", value);
    ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    auto found = home_folder();
    // The account entry of the user running the tests; never the relative text.
    ASSERT_TRUE(found.has_value());
    // The account's home differs between machines, so the test asks for an absolute path and for
    // the config folder to build on the same answer.
    EXPECT_TRUE(found->is_absolute());
    EXPECT_EQ(user_config_folder(), *found / ".config");
  }
}

}  // namespace
}  // namespace velorin
