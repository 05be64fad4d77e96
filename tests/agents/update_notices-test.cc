/*
 * Checks how the results of tool checks become update notices, and how a small JSON file remembers
 * the versions already seen. A run compares the latest version of each tool with the recorded one,
 * writes the file when something is new and returns notices only when asked to. The tests
 * therefore run the same state several times and look at both the returned list and the file. When
 * the file cannot be read or parsed, no notices are returned and it stays as it was.
 */
#include "agents/update_notices.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "agents/check_fixture.h"
#include "commands/command_fixture.h"

namespace velorin {
namespace {

using testing::made_check;
using testing::read_file;
using testing::RecordingShell;
using testing::TempDir;
using testing::write_file;

struct NoticesFixture {
  TempDir dir;
  AppState state{dir / "home", dir / "config", Settings{}, std::nullopt};
  RecordingShell shell;
  // Members are initialized in the order they are declared: the path is derived from state, and
  // state from dir, so this order must stay.
  std::filesystem::path file = update_notices_path(state);

  std::vector<UpdateNotice> run(const std::vector<ToolCheck>& checks, bool notify) {
    return notify_tool_updates(shell, state, checks, notify);
  }
  // Tells whether the file was replaced between two runs: content alone cannot show that, because
  // a rewrite with the same versions looks identical. Gives 0 when stat fails, for example because
  // there is no file.
  ino_t inode() const {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
  }
};

TEST(UpdateNotices, ANewerVersionIsRecordedAndAnnouncedOnce) {
  NoticesFixture f;
  EXPECT_EQ(f.file, f.dir / "config/update-notices.json");
  // The first tool already has its latest version, so just the second one, 0.46.0 against 0.50.0,
  // may produce a notice and an entry.
  const std::vector<ToolCheck> checks = {made_check(Host::Claude, "2.1.3", "2.1.3"),
                                         made_check(Host::Codex, "0.46.0", "0.50.0")};

  auto notices = f.run(checks, true);
  ASSERT_EQ(notices.size(), 1u);
  UpdateNotice expected;
  expected.id = "update-codex";
  expected.title = "Codex 0.50.0 available";
  expected.body = "You have 0.46.0";
  expected.action = UpdateNotice::Action{"Update", Host::Codex};
  expected.topic = Topic::Updates;
  expected.level = 0;
  expected.page = "agents";
  EXPECT_EQ(notices[0], expected);
  EXPECT_EQ(read_file(f.file), "{\n  \"codex\": \"0.50.0\"\n}");
  // Level 0: recorded, never shown.
  EXPECT_TRUE(f.shell.notifications().empty());

  // The same version again: nothing announced, the file not even rewritten.
  const ino_t first = f.inode();
  EXPECT_TRUE(f.run(checks, true).empty());
  EXPECT_EQ(f.inode(), first);

  // A still newer version replaces the entry and is announced.
  notices = f.run({made_check(Host::Codex, "0.46.0", "0.51.0")}, true);
  // The installed version is still 0.46.0; what makes this new is 0.51.0 against the recorded
  // 0.50.0.
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].title, "Codex 0.51.0 available");
  EXPECT_EQ(read_file(f.file), "{\n  \"codex\": \"0.51.0\"\n}");
}

TEST(UpdateNotices, KeysSortedAndTheFileStableAcrossRuns) {
  NoticesFixture f;
  // The keys start unsorted, and neither belongs to a tool checked in this run. Both entries must
  // survive the rewrite, each in its sorted place.
  write_file(f.file, R"({"zeta": "1.0.0", "codex": "0.40.0"})");
  const std::vector<ToolCheck> checks = {made_check(Host::Omp, "12.4.1", "12.5.0"),
                                         made_check(Host::Claude, "2.1.3", "2.2.0")};
  EXPECT_EQ(f.run(checks, false).size(), 0u);  // recorded without notices
  const std::string written = read_file(f.file);
  EXPECT_EQ(written,
            "{\n  \"claude\": \"2.2.0\",\n  \"codex\": \"0.40.0\",\n  \"omp\": \"12.5.0\",\n"
            "  \"zeta\": \"1.0.0\"\n}");
  const ino_t first = f.inode();
  // Notices are wanted this time, yet none come: a version recorded by a silent run counts as
  // seen.
  EXPECT_TRUE(f.run(checks, true).empty());
  EXPECT_EQ(read_file(f.file), written);
  EXPECT_EQ(f.inode(), first);
}

TEST(UpdateNotices, NothingForToolsWithoutAnUpdate) {
  NoticesFixture f;
  // Unknown own version, a latest that is no semantic version, an older
  // latest, a failed check, an update without a command to run it.
  const std::vector<ToolCheck> checks = {
      made_check(Host::Claude, std::nullopt, "2.2.0"),
      made_check(Host::Codex, "0.46.0", "nightly"),
      made_check(Host::Omp, "12.4.1", "12.0.0"),
  };
  // Confirms the premise first: the checks themselves must report no update, or the empty result
  // below would prove less.
  for (const auto& check : checks) EXPECT_FALSE(check.status.update_available);
  EXPECT_TRUE(f.run(checks, true).empty());
  // With nothing to record, the file is not even created.
  EXPECT_FALSE(std::filesystem::exists(f.file));

  auto unknown_method = made_check(Host::Claude, "2.1.3", "2.2.0", InstallMethod::Unknown);
  auto notices = f.run({unknown_method}, true);
  ASSERT_EQ(notices.size(), 1u);
  // The update is still announced when the install method is unknown; the notice just offers no
  // action, because there is no command to run.
  EXPECT_EQ(notices[0].action, std::nullopt);
}

TEST(UpdateNotices, AFileThatCannotBeUsedSilencesTheNotices) {
  struct Case {
    const char* name;
    std::string content;
    std::string line_start;
  };
  const std::vector<Case> cases = {
      {"a list", R"(["2.2.0"])", "is not valid: "},
      {"a value that is not text", R"({"claude": 2})", "is not valid: "},
      {"broken JSON", R"({"claude": )", "is not valid: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NoticesFixture f;
    write_file(f.file, c.content);
    ::testing::internal::CaptureStderr();
    // 2.2.0 is newer than the installed 2.1.3, but without a usable record there is no telling
    // whether it was announced before, so the run stays silent.
    EXPECT_TRUE(f.run({made_check(Host::Claude, "2.1.3", "2.2.0")}, true).empty());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.starts_with(f.file.string() + " " + c.line_start)) << err;
    // Exactly one line goes to stderr, and the unusable file keeps its content instead of being
    // overwritten with a fresh record.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(read_file(f.file), c.content);
  }

  // A folder where the file should be cannot be read.
  NoticesFixture f;
  // Here reading itself fails, before any parsing, which is why the message starts differently
  // from the cases above.
  std::filesystem::create_directories(f.file);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(f.run({made_check(Host::Claude, "2.1.3", "2.2.0")}, true).empty());
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(err.starts_with("cannot read " + f.file.string() + ": ")) << err;
  EXPECT_TRUE(std::filesystem::is_directory(f.file));
}

}  // namespace
}  // namespace velorin
