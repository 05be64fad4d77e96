/*
 * Checks which language web_language() picks from the locale environment variables: each row puts
 * its three values in place, then compares the answer with a two-letter code.
 */
#include "desktop/web_languages.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/scoped_env.h"

namespace velorin {
namespace {

using testing::ScopedEnv;

TEST(WebLanguage, FollowsTheCoreLocaleRule) {
  struct Case {
    std::optional<std::string> lc_all, lc_messages, lang;
    std::string expected;
  };
  const Case cases[] = {
      // Messages in Spanish on an otherwise plain system.
      {std::nullopt, "es_ES.UTF-8", "C.UTF-8", "es"},
      {std::nullopt, std::nullopt, "en_US.UTF-8", "en"},
      {std::nullopt, std::nullopt, "ES_mx", "es"},
      // LC_ALL wins over both; an empty value counts as unset.
      {"en_GB.UTF-8", "es_ES.UTF-8", "es_ES.UTF-8", "en"},
      {"", "", "es_AR.UTF-8", "es"},
      {std::nullopt, std::nullopt, std::nullopt, "en"},
      {std::nullopt, std::nullopt, "C", "en"},
  };
  for (const auto& c : cases) {
    // The three objects are named so that they still live when web_language() runs; a temporary
    // would be destroyed at the end of its own line.
    ScopedEnv all("LC_ALL", c.lc_all);
    ScopedEnv messages("LC_MESSAGES", c.lc_messages);
    ScopedEnv lang("LANG", c.lang);
    EXPECT_EQ(web_language(), c.expected)
        << c.lc_all.value_or("-") << " " << c.lc_messages.value_or("-") << " "
        << c.lang.value_or("-");
  }
}

}  // namespace
}  // namespace velorin
