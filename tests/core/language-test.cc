/*
 * Checks how the process chooses the language of its messages: which locale name the environment
 * yields, then which message language a setting leads to, with that name as the source for the
 * System setting. Both tests are tables whose rows rewrite real environment variables and the
 * process-wide current language, so the fixture clears the variables first and puts English back
 * at the end.
 */
#include "core/language.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "base/i18n.h"
#include "platform/locale.h"
#include "support/scoped_env.h"

namespace velorin {
namespace {

// Unsets the three locale variables for one test and restores them after.
class LocaleEnvironment : public ::testing::Test {
 protected:
  // The order must match the columns of the first test's table, which pairs values[i] with
  // kNames[i].
  static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  void TearDown() override { set_current_language(MessageLanguage::English); }
  testing::ScopedEnv lc_all_{kNames[0], std::nullopt};
  testing::ScopedEnv lc_messages_{kNames[1], std::nullopt};
  testing::ScopedEnv lang_{kNames[2], std::nullopt};
};

TEST_F(LocaleEnvironment, TakesTheFirstSetVariableOfLcAllLcMessagesAndLang) {
  struct Case {
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    std::optional<std::string> expected;
  } cases[] = {
      {nullptr, nullptr, nullptr, std::nullopt},
      {nullptr, nullptr, "es_ES.UTF-8", "es_ES.UTF-8"},
      {nullptr, "en_GB", "es_ES", "en_GB"},
      {"es_MX", "en_GB", "en_US", "es_MX"},
      // An empty variable counts as unset.
      {"", "", "es_AR", "es_AR"},
      {"", "", "", std::nullopt},
  };
  for (const auto& c : cases) {
    const char* values[] = {c.lc_all, c.lc_messages, c.lang};
    for (std::size_t i = 0; i < 3; ++i) {
      // Null removes the variable while "" sets it to an empty value, so both kinds of absence are
      // covered. Each row writes all three names, so nothing is left over from the row before.
      if (values[i]) {
        setenv(kNames[i], values[i], 1);
      } else {
        unsetenv(kNames[i]);
      }
    }
    EXPECT_EQ(system_locale_name(), c.expected);
  }
}

TEST_F(LocaleEnvironment, AppliesTheLanguageSettingOrTheSystemLocale) {
  struct Case {
    Language setting;
    const char* lang;
    MessageLanguage expected;
  } cases[] = {
      {Language::Es, nullptr, MessageLanguage::Spanish},
      {Language::Es, "en_US.UTF-8", MessageLanguage::Spanish},
      {Language::En, "es_ES.UTF-8", MessageLanguage::English},
      {Language::System, "es-MX", MessageLanguage::Spanish},
      {Language::System, "en-ES", MessageLanguage::English},
      {Language::System, nullptr, MessageLanguage::English},
  };
  // LC_ALL and LC_MESSAGES stay unset, so LANG alone supplies the system locale. The "en-ES" row
  // expects English: the part before the dash decides, not the region.
  for (const auto& c : cases) {
    if (c.lang) {
      setenv("LANG", c.lang, 1);
    } else {
      unsetenv("LANG");
    }
    // Start from the opposite language so that a missed store shows.
    set_current_language(c.expected == MessageLanguage::Spanish ? MessageLanguage::English
                                                                : MessageLanguage::Spanish);
    apply_language(c.setting);
    EXPECT_EQ(current_language(), c.expected) << (c.lang ? c.lang : "(no locale)");
  }
}

}  // namespace
}  // namespace velorin
