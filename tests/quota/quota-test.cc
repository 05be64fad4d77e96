#include "quota/quota.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "quota/print.h"
#include "support/oversized_files.h"
#include "support/temp_dir.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

constexpr std::int64_t kNow = 1'800'000'000;
constexpr std::int64_t kDay = 86'400;

// A refresh's history step as the program takes it: the history file's
// lock first, then the state lock, under which the readings are recorded.
void record_readings(QuotaManager& manager, const fs::path& data_folder,
                     const std::vector<QuotaWindow>& fresh, std::int64_t now) {
  auto change = RecordFileChange::begin(quota_history_path(data_folder));
  manager.with_state([&](QuotaSnapshot& s) {
    record_quota_readings(s, data_folder, std::move(change), fresh, now);
  });
}

QuotaPoint point(std::string id, std::int64_t observed_at, double used = 10) {
  return QuotaPoint{"codex", std::move(id), observed_at, used, std::nullopt};
}

TEST(QuotaHistoryTest, LoadingAtStart) {
  TempDir dir;
  // No file: an empty history without a problem.
  LoadedQuotaHistory none = load_quota_history(dir.path());
  EXPECT_TRUE(none.points.empty());
  EXPECT_EQ(none.error, std::nullopt);

  write_file(dir / "quota-history.json", "\r\n[]\n\n");
  LoadedQuotaHistory empty = load_quota_history(dir.path());
  EXPECT_TRUE(empty.points.empty());
  EXPECT_EQ(empty.error, std::nullopt);

  write_file(dir / "quota-history.json",
             R"([{"provider":"claude","id":"session:g:","observedAt":5,"usedPercent":1}])");
  LoadedQuotaHistory one = load_quota_history(dir.path());
  EXPECT_EQ(one.points, (std::vector<QuotaPoint>{{"claude", "session:g:", 5, 1, std::nullopt}}));
  EXPECT_EQ(one.error, std::nullopt);

  const std::string path = (dir / "quota-history.json").string();
  write_file(dir / "quota-history.json", "[]\n]");
  LoadedQuotaHistory trailing = load_quota_history(dir.path());
  EXPECT_TRUE(trailing.points.empty());
  EXPECT_EQ(trailing.error,
            "Cannot read quota history " + path + ": trailing characters at line 2 column 1");

  fs::remove(dir / "quota-history.json");
  fs::create_directory(dir / "quota-history.json");
  LoadedQuotaHistory folder = load_quota_history(dir.path());
  EXPECT_TRUE(folder.points.empty());
  EXPECT_EQ(folder.error, "Cannot read quota history " + path + ": Is a directory (os error 21)");
}

TEST(QuotaHistoryTest, ExtendTrimsToThirtyDaysReplacesASecondsReadingAndSortsStably) {
  std::vector<QuotaPoint> history = {
      point("b", kNow - 2 * kDay),     point("gone", kNow - 30 * kDay - 1),
      point("kept", kNow - 30 * kDay),  // exactly 30 days old stays
      point("a", kNow - 2 * kDay),     point("late", kNow),
  };
  const std::vector<QuotaPoint> fresh = {
      point("late", kNow, 99),  // same provider, id and second: the later reading stands
      point("new", kNow), point("new", kNow, 42),  // and so within one refresh
      QuotaPoint{"claude", "late", kNow, 3, 7},    // another provider is another point
  };
  extend_quota_history(history, fresh, kNow);
  const std::vector<QuotaPoint> expected = {
      point("kept", kNow - 30 * kDay), point("b", kNow - 2 * kDay),
      point("a", kNow - 2 * kDay),     point("late", kNow, 99),
      point("new", kNow, 42),          QuotaPoint{"claude", "late", kNow, 3, 7},
  };
  EXPECT_EQ(history, expected);

  // The same readings a day later push out what is now older than 30 days.
  extend_quota_history(history, {}, kNow + kDay);
  EXPECT_EQ(history.front(), point("b", kNow - 2 * kDay));
  EXPECT_EQ(history.size(), 5u);
}

TEST(QuotaHistoryTest, ReadingsAreSavedAndReadBack) {
  TempDir dir;
  const fs::path data = dir / "data" / "dev.velorin.app";
  QuotaManager manager(data);
  const std::vector<QuotaWindow> fresh = {
      {"codex", "codex:300m", "codex · 5 hours", 12.5, kNow + 3600, 300},
      {"claude", "weekly_all:g:", "Weekly", 40, std::nullopt, 10080},
  };
  record_readings(manager, data, fresh, kNow);
  const std::vector<QuotaPoint> expected = {
      {"codex", "codex:300m", kNow, 12.5, kNow + 3600},
      {"claude", "weekly_all:g:", kNow, 40, std::nullopt},
  };
  EXPECT_EQ(read_file(data / "quota-history.json"), encode_quota_history(expected));
  EXPECT_EQ(manager.snapshot().history, expected);
  EXPECT_EQ(manager.snapshot().history_error, std::nullopt);

  // A new start reads the same history back, with nothing else held.
  QuotaManager restarted(data);
  QuotaSnapshot start;
  start.history = expected;
  EXPECT_EQ(restarted.snapshot(), start);
}

TEST(QuotaHistoryTest, TwoProgramsRecordingIntoOneFileKeepEachOthersReadings) {
  // The desktop and a velorin-cmd run each hold the history as they read it
  // at their start.
  TempDir dir;
  QuotaManager desktop(dir.path());
  QuotaManager script(dir.path());
  const QuotaWindow codex = {"codex", "codex:300m", "x", 10, std::nullopt, 300};
  const QuotaWindow claude = {"claude", "session:g:", "y", 20, std::nullopt, 300};
  record_readings(desktop, dir.path(), {codex}, kNow);
  record_readings(script, dir.path(), {claude}, kNow + 60);
  const std::vector<QuotaPoint> both = {{"codex", "codex:300m", kNow, 10, std::nullopt},
                                        {"claude", "session:g:", kNow + 60, 20, std::nullopt}};
  EXPECT_EQ(load_quota_history(dir.path()).points, both);
  EXPECT_EQ(script.snapshot().history, both);

  // A later reading of the same second, from the other program, replaces it.
  QuotaWindow again = claude;
  again.used_percent = 35;
  record_readings(desktop, dir.path(), {again}, kNow + 60);
  const std::vector<QuotaPoint> replaced = {{"codex", "codex:300m", kNow, 10, std::nullopt},
                                            {"claude", "session:g:", kNow + 60, 35, std::nullopt}};
  EXPECT_EQ(load_quota_history(dir.path()).points, replaced);
  EXPECT_EQ(desktop.snapshot().history, replaced);
}

TEST(QuotaHistoryTest, AHistoryTooLongForItsFileLosesItsOldestPointsAndStaysReadable) {
  // Readings with many windows can grow the 30 days past what a start reads
  // back; written whole, the file would be refused at the next start and
  // then never written again.
  TempDir dir;
  const fs::path data = dir / "data";
  LoadedQuotaHistory long_history;
  const std::string id(2'000, 'w');
  for (std::int64_t i = 9'000; i > 0; --i) long_history.points.push_back(point(id, kNow - i));
  QuotaManager manager(data, long_history);
  const std::vector<QuotaWindow> fresh = {{"codex", "codex:300m", "x", 1, std::nullopt, 300}};
  record_readings(manager, data, fresh, kNow);

  const QuotaSnapshot after = manager.snapshot();
  EXPECT_EQ(after.history_error, std::nullopt);
  EXPECT_LE(fs::file_size(data / "quota-history.json"), kSessionsFileLimit);
  ASSERT_LT(after.history.size(), long_history.points.size());
  EXPECT_GT(after.history.size(), long_history.points.size() / 2);
  // The oldest went; the newest points, the fresh reading last, stayed.
  EXPECT_EQ(after.history[after.history.size() - 2], long_history.points.back());
  EXPECT_EQ(after.history.back(), (QuotaPoint{"codex", "codex:300m", kNow, 1, std::nullopt}));

  LoadedQuotaHistory restarted = load_quota_history(data);
  EXPECT_EQ(restarted.error, std::nullopt);
  EXPECT_EQ(restarted.points, after.history);
}

TEST(QuotaHistoryTest, AFailedSaveStopsEveryLaterWrite) {
  TempDir dir;
  write_file(dir / "data", "a file where the data folder should be");
  const fs::path data = dir / "data" / "app";
  QuotaManager manager(data, LoadedQuotaHistory{});
  const std::vector<QuotaWindow> fresh = {{"codex", "codex:300m", "x", 1, std::nullopt, 300}};
  record_readings(manager, data, fresh, kNow);
  QuotaSnapshot after = manager.snapshot();
  EXPECT_EQ(after.history_error, "Cannot save quota history: Not a directory (os error 20)");
  EXPECT_EQ(after.history.size(), 1u);

  // Once the folder could be written, the latched problem still keeps the
  // file untouched while the history grows in memory.
  fs::remove(dir / "data");
  record_readings(manager, data, fresh, kNow + 60);
  EXPECT_FALSE(fs::exists(data / "quota-history.json"));
  EXPECT_EQ(manager.snapshot().history.size(), 2u);
}

TEST(QuotaHistoryTest, AnUnreadableHistoryIsNeverWrittenOver) {
  TempDir dir;
  const std::string broken = R"([{"provider":"codex","id":"a","observedAt":1}])";
  write_file(dir / "quota-history.json", broken);
  QuotaManager manager(dir.path());
  QuotaSnapshot start = manager.snapshot();
  EXPECT_TRUE(start.history.empty());
  ASSERT_TRUE(start.history_error.has_value());
  EXPECT_EQ(*start.history_error, "Cannot read quota history " +
                                      (dir / "quota-history.json").string() +
                                      ": missing field `usedPercent` at line 1 column 45");

  record_readings(manager, dir.path(), {{"codex", "codex:300m", "x", 1, std::nullopt, 300}}, kNow);
  EXPECT_EQ(read_file(dir / "quota-history.json"), broken);
  EXPECT_EQ(manager.snapshot().history.size(), 1u);
}

// A history file that never ends is an unreadable history: the answer comes
// at once, memory stays small, and the file is left exactly as it was.
TEST(QuotaHistoryTest, AnEndlessHistoryFileIsUnreadableAndLeftAsItWas) {
  for (const testing::OversizedFile& file : testing::kOversizedFiles) {
    SCOPED_TRACE(file.what);
    TempDir dir;
    const fs::path history = dir / "quota-history.json";
    file.make(history);
    struct stat before {};
    ASSERT_EQ(::lstat(history.c_str(), &before), 0);
    const long peak = testing::peak_memory_kib();

    QuotaManager manager(dir.path());
    record_readings(manager, dir.path(), {{"codex", "codex:300m", "x", 1, std::nullopt, 300}},
                    kNow);
    EXPECT_LT(testing::peak_memory_kib() - peak, testing::kSmallMemoryKib);
    const auto error = manager.snapshot().history_error;
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->starts_with("Cannot read quota history " + history.string() + ": " +
                                   std::string(file.reason)))
        << *error;
    struct stat after {};
    ASSERT_EQ(::lstat(history.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mode, before.st_mode);
  }
}

}  // namespace
}  // namespace velorin
