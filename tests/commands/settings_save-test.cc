/*
 * Drives `save_settings` through a CommandFixture and checks what one save touches: the reply, the
 * held settings, the file, the theme, the tray and the quota refresh. A test builds its argument
 * with `settings_arg`, sends it with `f.call`, then compares the fixture's shell, the file or a
 * later `get_settings`. Accepted saves are tested for their normalised form and side effects,
 * refused ones for leaving everything as it was.
 */
#include "commands/settings_save.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "commands/command_fixture.h"

namespace velorin {
namespace {

using testing::CommandFixture;
using testing::read_file;

// The settings argument in array form; `fields` replaces the defaults from
// the start.
std::string settings_arg(std::string theme, std::string hidden, std::string language,
                         std::string roots = "[]", int interval = 15) {
  // The array is read by position, so the order here must match the settings' fields. `roots` and
  // `hidden` go in as raw JSON and must be whole arrays; `theme` and `language` are put between
  // quotes unescaped.
  return R"({"settings":[false,)" + roots + R"(,"",)" + std::to_string(interval) +
         R"(,[true,true,true],")" + theme + R"(","warm","geist",)" + hidden + R"(,")" + language +
         R"(",true]})";
}

TEST(SettingsSave, StoresTheNormalisedSettingsAndWritesTheFile) {
  CommandFixture f;
  const auto answer = f.call("save_settings", settings_arg("dark", R"(["codex","claude","codex"])",
                                                           "system", R"([" ~/code ","","  "])", 0));
  ASSERT_TRUE(answer.ok) << answer.text;
  // Traced from the argument: " ~/code " is trimmed and the blank roots dropped, the interval 0 is
  // raised to 1, and codex, claude, codex becomes claude, codex, sorted and without the duplicate.
  const std::string stored =
      R"({"velorinCode":false,"roots":["~/code"],"harnessPath":"","scanIntervalMinutes":1,)"
      R"("notify":{"findings":true,"quota":true,"updates":true},"theme":"dark",)"
      R"("palette":"warm","fonts":"geist","hiddenProviders":["claude","codex"],)"
      R"("language":"system","setupDone":true})";
  EXPECT_EQ(answer.text, stored);
  EXPECT_EQ(f.call("get_settings"), testing::ok(stored));
  auto file = json::parse(read_file(f.state.settings_path()));
  ASSERT_TRUE(file.ok());
  // Compared in compact form, so the file's own indentation does not matter.
  EXPECT_EQ(json::to_compact(*file), stored);
  EXPECT_EQ(f.shell.themes(), std::vector<Theme>{Theme::Dark});
}

TEST(SettingsSave, RebuildsTheTrayOnlyWhenTheLanguageChanges) {
  CommandFixture f;
  ASSERT_TRUE(f.call("save_settings", settings_arg("light", "[]", "system")).ok);
  ASSERT_TRUE(f.call("save_settings", settings_arg("light", "[]", "system")).ok);
  // Zero even after the first save, as the fixture already starts with the language `system`.
  EXPECT_EQ(f.shell.tray_refreshes(), 0);
  // The theme is applied on every save, changed or not.
  EXPECT_EQ(f.shell.themes(), (std::vector<Theme>{Theme::Light, Theme::Light}));
  ASSERT_TRUE(f.call("save_settings", settings_arg("light", "[]", "es")).ok);
  EXPECT_EQ(f.shell.tray_refreshes(), 1);
  // The next message of the core is in the new language.
  EXPECT_NE(f.call("validate", R"({"ids":[]})").text, "No scan has finished yet");
  ASSERT_TRUE(f.call("save_settings", settings_arg("light", "[]", "en")).ok);
  EXPECT_EQ(f.call("validate", R"({"ids":[]})").text, "No scan has finished yet");
}

TEST(SettingsSave, RefreshesTheQuotasWhenTheHiddenProvidersChange) {
  CommandFixture f;
  std::promise<void> refreshed;
  std::atomic<int> refreshes{0};
  f.ctx.refresh_quotas = [&]() -> std::optional<std::string> {
    // Only the first call may fulfil the promise: a second `set_value` would throw. The counter is
    // atomic because the refresh can run on another thread.
    if (++refreshes == 1) refreshed.set_value();
    return std::nullopt;
  };
  ASSERT_TRUE(
      f.call("save_settings", settings_arg("system", R"(["codex","claude","codex"])", "system"))
          .ok);
  refreshed.get_future().wait();
  // The same set, given in another order: nothing to refresh.
  ASSERT_TRUE(
      f.call("save_settings", settings_arg("system", R"(["claude","codex"])", "system")).ok);
  // The first save stored claude, codex without the duplicate, so the second list equals the held
  // one once normalised.
  EXPECT_EQ(refreshes.load(), 1);
}

TEST(SettingsSave, RefusalsLeaveTheFileAndTheSettingsAlone) {
  CommandFixture f;
  ASSERT_TRUE(f.call("save_settings", settings_arg("dark", "[]", "system")).ok);
  // Taken after a good save, so the refusals below have real content they could damage.
  const std::string file = read_file(f.state.settings_path());
  const auto held = f.call("get_settings");

  EXPECT_EQ(f.call("save_settings", settings_arg("purple", "[]", "system")),
            testing::error("invalid args `settings` for command `save_settings`: "
                           "unknown variant "
                           "`purple`, expected one of `system`, `light`, `dark`"));
  // Ten items: the last one, `setupDone`, is left out, and the array form has no default for it.
  const auto ten = f.call("save_settings", R"({"settings":[false,[],"",15,[true,true,true],)"
                                           R"("dark","warm","geist",[],"system"]})");
  ASSERT_FALSE(ten.ok);
  EXPECT_TRUE(
      ten.text.starts_with("invalid args `settings` for command `save_settings`: invalid "
                           "length 10"))
      << ten.text;

  // A folder where the lock between writers goes: the save fails.
  std::filesystem::remove(f.state.settings_path().string() + ".lock");
  std::filesystem::create_directory(f.state.settings_path().string() + ".lock");
  const auto failed = f.call("save_settings", settings_arg("light", "[]", "system"));
  ASSERT_FALSE(failed.ok);
  EXPECT_TRUE(failed.text.starts_with("cannot save " + f.state.settings_path().string() + ": "))
      << failed.text;

  EXPECT_EQ(read_file(f.state.settings_path()), file);
  EXPECT_EQ(f.call("get_settings"), held);
  // Just the first save's theme: the failed save of `light` never reached the shell.
  EXPECT_EQ(f.shell.themes(), std::vector<Theme>{Theme::Dark});
}

}  // namespace
}  // namespace velorin
