#include "core/app_state.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <stdexcept>
#include <thread>
#include <vector>

#include "base/i18n.h"
#include "core/settings_file.h"
#include "support/temp_dir.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Puts the message language back after a test that changes it.
struct KeepLanguage {
  MessageLanguage saved = current_language();
  ~KeepLanguage() { set_current_language(saved); }
};

std::vector<int> drain(WakeReceiver& receiver) {
  std::vector<int> got;
  while (auto b = receiver.try_recv()) got.push_back(*b);
  return got;
}

TEST(AppState, NewStateKeepsTheSettingsProblemAndAppliesTheLanguage) {
  KeepLanguage keep;
  TempDir dir;
  write_file(dir / "config/settings.json", "{\"language\": \"es\"}");
  auto state = new_app_state(dir / "home", dir / "config");
  EXPECT_EQ(current_language(), MessageLanguage::Spanish);
  EXPECT_EQ(settings_snapshot(*state).language, Language::Es);
  EXPECT_TRUE(settings_snapshot(*state).setup_done);
  EXPECT_EQ(settings_error(*state), std::nullopt);
  EXPECT_EQ(current_snapshot(*state), std::nullopt);

  write_file(dir / "broken/settings.json", "{\n  \"roots\": [\n");
  auto broken = new_app_state(dir / "home", dir / "broken");
  EXPECT_EQ(settings_snapshot(*broken).scan_interval_minutes, 15u);
  ASSERT_TRUE(settings_error(*broken).has_value());
  EXPECT_NE(settings_error(*broken)->find((dir / "broken/settings.json").string()),
            std::string::npos);
}

TEST(AppState, StoreSettingsNormalisesWritesAndTellsTheScanLoop) {
  KeepLanguage keep;
  TempDir dir;
  write_file(dir / "config/settings.json", "not json");
  auto state = new_app_state(dir / "home", dir / "config");
  ASSERT_TRUE(settings_error(*state).has_value());
  auto [sender, receiver] = make_wake_channel();
  state->set_wake_sender(std::move(sender));

  Settings wanted;
  wanted.scan_interval_minutes = 5000;
  wanted.roots = {"  /src  ", "   "};
  wanted.language = Language::Es;
  auto stored = store_settings(*state, wanted);
  ASSERT_TRUE(stored.ok()) << stored.error();
  EXPECT_EQ(stored->scan_interval_minutes, 1440u);
  EXPECT_EQ(stored->roots, std::vector<std::string>{"/src"});
  EXPECT_EQ(settings_snapshot(*state), *stored);
  EXPECT_EQ(settings_error(*state), std::nullopt);
  EXPECT_EQ(current_language(), MessageLanguage::Spanish);
  EXPECT_EQ(load_settings_file(dir / "config/settings.json", dir / "home").settings, *stored);
  EXPECT_EQ(drain(receiver), std::vector<int>{1});
}

// A process that started on a settings.json it cannot use (velorin-cmd
// runs that way) has none of the file's values: what a save does not
// change comes from the caller's base, a change without one is refused,
// and the broken file is kept.
TEST(AppState, OnABrokenFileASaveKeepsTheBaseOrRefusesAndKeepsTheFile) {
  KeepLanguage keep;
  set_current_language(MessageLanguage::English);
  TempDir dir;
  const fs::path file = dir / "config/settings.json";
  const std::string broken = "{\"theme\": \"dark\", \"language\": \"en\",";
  write_file(file, broken);
  auto state = new_app_state(dir / "home", dir / "config");
  ASSERT_TRUE(settings_error(*state).has_value());
  auto copies = [&] {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir / "config")) {
      if (entry.path().filename().string().starts_with("settings.json.broken-")) {
        found.push_back(read_file(entry.path()));
      }
    }
    return found;
  };

  // A change of one key (as the harness commands make) has nothing to
  // take the other keys from: refused, the file untouched.
  const std::string refused =
      "cannot save " + file.string() +
      ": the file cannot be used and its settings are not known here, so saving would reset "
      "them; correct the file, or save with the settings this change was made from";
  EXPECT_EQ(update_settings(*state, [](Settings& s) { s.velorin_code = true; }).error(), refused);
  EXPECT_EQ(read_file(file), broken);
  EXPECT_TRUE(copies().empty());

  // With the caller's base, only the key it changed differs from the base.
  Settings base;
  base.setup_done = true;
  base.theme = Theme::Dark;
  base.language = Language::En;
  base.roots = {"~/code"};
  Settings changed = base;
  changed.theme = Theme::Light;
  auto stored = store_settings(*state, changed, base);
  ASSERT_TRUE(stored.ok()) << stored.error();
  EXPECT_EQ(*stored, changed);
  EXPECT_EQ(load_settings_file(file, dir / "home").settings, changed);
  EXPECT_EQ(copies(), std::vector<std::string>{broken});
  // The file is the process's own now: a change without a base works.
  ASSERT_TRUE(update_settings(*state, [](Settings& s) { s.velorin_code = true; }).ok());
  EXPECT_EQ(load_settings_file(file, dir / "home").settings.language, Language::En);
}

// A file broken again and again (a tool that keeps writing half a file)
// is kept each time, many times a second, and only the latest few copies
// stay beside it.
TEST(AppState, CopiesOfAFileBrokenAgainAndAgainAreBoundedAndNeverRefuseASave) {
  KeepLanguage keep;
  set_current_language(MessageLanguage::English);
  TempDir dir;
  const fs::path file = dir / "config/settings.json";
  write_file(file, "{");
  auto state = new_app_state(dir / "home", dir / "config");
  Settings base;
  base.setup_done = true;
  std::vector<std::string> written;
  for (int round = 0; round < 24; ++round) {
    written.push_back("{\"round\": " + std::to_string(round) + ",");
    write_file(file, written.back());
    Settings changed = base;
    changed.scan_interval_minutes = 10 + round;
    auto stored = store_settings(*state, changed, base);
    ASSERT_TRUE(stored.ok()) << "round " << round << ": " << stored.error();
  }
  std::vector<std::string> kept;
  for (const auto& entry : fs::directory_iterator(dir / "config")) {
    if (entry.path().filename().string().starts_with("settings.json.broken-")) {
      kept.push_back(read_file(entry.path()));
    }
  }
  std::sort(kept.begin(), kept.end());
  std::vector<std::string> latest(written.end() - 5, written.end());
  std::sort(latest.begin(), latest.end());
  EXPECT_EQ(kept, latest);
}

// Copies dated later than now (kept while the clock was ahead) never make
// the copy just made the oldest one pruned, and a file of the user's whose
// name only starts like a copy's is no copy at all.
TEST(AppState, TheCopyJustMadeIsKeptAndOnlyTheProgramsOwnNamesArePruned) {
  KeepLanguage keep;
  set_current_language(MessageLanguage::English);
  TempDir dir;
  const fs::path config = dir / "config";
  const fs::path file = config / "settings.json";
  const std::vector<std::string> later = {
      "settings.json.broken-2999-01-01T00:00:00Z", "settings.json.broken-2999-01-01T00:00:00Z-2",
      "settings.json.broken-2999-01-01T00:00:00Z-3", "settings.json.broken-2999-02-01T00:00:00Z",
      "settings.json.broken-2999-03-01T00:00:00Z"};
  const std::vector<std::string> users = {"settings.json.broken-2025-06-01T10:00:00Z.bak",
                                          "settings.json.broken-0-notes",
                                          "settings.json.broken-2000-01-01T00:00:00Z-01",
                                          "settings.json.broken-2000-01-01T00:00:00Z-1",
                                          "settings.json.broken-2000-01-01T00:00:00+00:00",
                                          "settings.json.broken-"};
  for (const auto& name : later) write_file(config / name, "older copy");
  for (const auto& name : users) write_file(config / name, "the user's own");
  const std::string broken = "{\"theme\": \"dark\",";
  write_file(file, broken);
  auto state = new_app_state(dir / "home", config);
  Settings base;
  base.setup_done = true;
  ASSERT_TRUE(store_settings(*state, base, base).ok());

  std::vector<std::string> left;
  std::vector<std::string> holding_the_text;
  for (const auto& entry : fs::directory_iterator(config)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("settings.json.broken-")) continue;
    left.push_back(name);
    if (read_file(entry.path()) == broken) holding_the_text.push_back(name);
  }
  // The copy of the user's text, the latest four of the later-dated ones,
  // and every file of the user's.
  EXPECT_EQ(holding_the_text.size(), 1u);
  std::vector<std::string> expected(later.begin() + 1, later.end());
  expected.insert(expected.end(), users.begin(), users.end());
  expected.insert(expected.end(), holding_the_text.begin(), holding_the_text.end());
  std::sort(left.begin(), left.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
}

TEST(AppState, AFailedStoreChangesNothing) {
  KeepLanguage keep;
  set_current_language(MessageLanguage::English);
  TempDir dir;
  write_file(dir / "config", "a file where the config folder should be");
  AppState state(dir / "home", dir / "config", Settings{}, std::string("old problem"));
  auto [sender, receiver] = make_wake_channel();
  state.set_wake_sender(std::move(sender));

  Settings wanted;
  wanted.scan_interval_minutes = 3;
  wanted.language = Language::Es;
  auto stored = store_settings(state, wanted);
  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(stored.error(), "cannot save " + (dir / "config/settings.json").string() +
                                ": Not a directory (os error 20)");
  EXPECT_EQ(settings_snapshot(state), Settings{});
  EXPECT_EQ(settings_error(state), "old problem");
  EXPECT_EQ(current_language(), MessageLanguage::English);
  EXPECT_TRUE(drain(receiver).empty());
}

TEST(AppState, StoresFromSeveralThreadsLeaveFileAndMemoryAlike) {
  TempDir dir;
  AppState state(dir / "home", dir / "config", Settings{}, std::nullopt);
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (std::uint32_t t = 1; t <= 4; ++t) {
    threads.emplace_back([&, t] {
      for (std::uint32_t i = 0; i < 25; ++i) {
        Settings s;
        s.scan_interval_minutes = t * 100 + i;
        if (!store_settings(state, s).ok()) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(load_settings_file(dir / "config/settings.json", dir / "home").settings,
            settings_snapshot(state));
  EXPECT_FALSE(fs::exists(dir / "config/settings.json.tmp"));
}

// The text of settings.json holding `settings`, as a save writes it.
std::string settings_text(const Settings& settings) {
  std::string text;
  write_settings_pretty(settings, text, "  ");
  return text;
}

// A process's state on a settings.json that holds `start`, which other
// processes write too.
class SharedSettingsFile : public ::testing::Test {
 protected:
  SharedSettingsFile() {
    start.setup_done = true;
    write_file(file, settings_text(start));
    state = new_app_state(dir / "home", dir / "config");
  }

  KeepLanguage keep;  // the state applies the file's language
  TempDir dir;
  const fs::path file = dir / "config/settings.json";
  Settings start;
  std::shared_ptr<AppState> state;
};

TEST_F(SharedSettingsFile, ASaveWritesOnlyTheKeysItChangedOntoTheFileAsItIsNow) {
  // Another process changes the theme, a root and one switch meanwhile.
  Settings outside = start;
  outside.theme = Theme::Dark;
  outside.roots = {"/elsewhere"};
  outside.notify.quota = false;
  write_file(file, settings_text(outside));

  // The page, still on the settings it had, changes the palette, the same
  // root list and another switch.
  Settings page = start;
  page.palette = Palette::Sumi;
  page.roots = {"/mine"};
  page.notify.updates = false;
  auto stored = store_settings(*state, page);
  ASSERT_TRUE(stored.ok()) << stored.error();

  Settings expected = outside;
  expected.palette = Palette::Sumi;
  expected.roots = {"/mine"};  // the same key: the later save stands
  expected.notify.updates = false;
  EXPECT_EQ(*stored, expected);
  EXPECT_EQ(settings_snapshot(*state), expected);
  EXPECT_EQ(read_file(file), settings_text(expected));

  // A harness change is made on the file as it is now too.
  Settings later = expected;
  later.fonts = Fonts::Atkinson;
  write_file(file, settings_text(later));
  auto changed = update_settings(*state, [](Settings& s) { s.velorin_code = true; });
  ASSERT_TRUE(changed.ok()) << changed.error();
  later.velorin_code = true;
  EXPECT_EQ(read_file(file), settings_text(later));
}

TEST_F(SharedSettingsFile, ASaveWithItsBaseKeepsAChangeTheProcessFollowedButTheCallerHadNotSeen) {
  // Another process turns a switch off; this process follows the file
  // before the page has heard of it.
  Settings outside = start;
  outside.notify.quota = false;
  write_file(file, settings_text(outside));
  ASSERT_EQ(follow_settings_file(*state), outside);

  // The page, still on `start`, changes only the theme.
  Settings page = start;
  page.theme = Theme::Dark;
  auto stored = store_settings(*state, page, start);
  ASSERT_TRUE(stored.ok()) << stored.error();
  Settings expected = outside;
  expected.theme = Theme::Dark;
  EXPECT_EQ(*stored, expected);
  EXPECT_EQ(read_file(file), settings_text(expected));

  // Without its base the save counts the switch it sent as a change of its
  // own (what velorin-cmd's save relies on, with the file read at its start).
  Settings stale = start;
  stale.theme = Theme::Dark;
  ASSERT_TRUE(store_settings(*state, stale).ok());
  EXPECT_TRUE(load_settings_file(file, dir / "home").settings.notify.quota);
}

TEST_F(SharedSettingsFile, TheSettingsFollowTheFileAndAnInvalidOneOnlyBecomesTheProblem) {
  set_current_language(MessageLanguage::English);
  auto [sender, receiver] = make_wake_channel();
  state->set_wake_sender(std::move(sender));
  EXPECT_EQ(follow_settings_file(*state), std::nullopt);

  // The program's own save is not news.
  Settings own = start;
  own.scan_interval_minutes = 30;
  ASSERT_TRUE(store_settings(*state, own).ok());
  drain(receiver);
  EXPECT_EQ(follow_settings_file(*state), std::nullopt);

  Settings outside = own;
  outside.theme = Theme::Dark;
  outside.language = Language::Es;
  write_file(file, settings_text(outside));
  EXPECT_EQ(follow_settings_file(*state), outside);
  EXPECT_EQ(settings_snapshot(*state), outside);
  EXPECT_EQ(current_language(), MessageLanguage::Spanish);
  EXPECT_EQ(drain(receiver), std::vector<int>{1});
  EXPECT_EQ(follow_settings_file(*state), std::nullopt);

  // A hand edit that breaks the file keeps the settings in use and shows
  // the problem; a removed file changes nothing.
  write_file(file, "{ broken");
  EXPECT_EQ(follow_settings_file(*state), outside);
  EXPECT_EQ(settings_snapshot(*state), outside);
  EXPECT_TRUE(settings_error(*state).has_value());
  fs::remove(file);
  EXPECT_EQ(follow_settings_file(*state), std::nullopt);
  EXPECT_EQ(settings_snapshot(*state), outside);

  // Mended, it is taken over and the problem goes.
  write_file(file, settings_text(start));
  EXPECT_EQ(follow_settings_file(*state), start);
  EXPECT_EQ(settings_error(*state), std::nullopt);
}

TEST(AppState, CurrentSnapshotIsACopy) {
  TempDir dir;
  AppState state(dir / "home", dir / "config", Settings{}, std::nullopt);
  Snapshot first;
  first.scanned_at = "2026-01-01T10:00:00Z";
  state.snapshot().replace(first);
  auto copy = current_snapshot(state);
  ASSERT_TRUE(copy.has_value());
  copy->scanned_at = "changed";
  EXPECT_EQ(current_snapshot(state)->scanned_at, "2026-01-01T10:00:00Z");
}

TEST(ScanLock, OneHolderAtATimeAndAHolderThatThrowsLeavesItBroken) {
  ScanLock lock;
  {
    auto held = lock.lock();
    EXPECT_FALSE(lock.try_lock().has_value());
  }
  EXPECT_FALSE(lock.broken());

  // A waiting taker gets the lock once the holder lets go.
  auto held = std::make_optional(lock.lock());
  std::thread waiter([&] { auto second = lock.lock(); });
  held.reset();
  waiter.join();

  try {
    auto dying = lock.lock();
    throw std::runtime_error("holder fails");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(lock.broken());
  auto after = lock.try_lock();
  ASSERT_TRUE(after.has_value()) << "a broken lock is still released";
  EXPECT_TRUE(after->found_broken());
}

}  // namespace
}  // namespace velorin
