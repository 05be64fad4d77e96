/*
 * Checks which saved session records check_resume lets through and what it says about the others.
 * One table of started flags, transcript paths and session IDs drives a single loop, which builds
 * a Claude record per row and compares either the returned ID or the exact error text. The paths
 * point into a temporary directory filled before the table, so rows can name a real file, a
 * missing one or a folder.
 */
#include "sessions/resume_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/i18n.h"
#include "support/temp_dir.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

TEST(CheckResume, ResumesOnlyAPlainIdWithItsTranscript) {
  set_current_language(MessageLanguage::English);
  TempDir dir;
  const std::string transcript = (dir / "t.jsonl").string();
  write_file(transcript, "{}\n");
  // A directory named like a transcript, to show that a path which merely exists is not enough.
  fs::create_directories(dir / "folder.jsonl");

  const std::string no_transcript =
      "This session has no saved Claude Code transcript to resume. Create a new session instead.";
  const std::string no_id = "This saved session has no Claude Code session ID to resume.";
  const std::string unsafe =
      "This saved Claude Code session ID cannot be resumed: a session ID may hold only letters, "
      "digits, \"-\", \"_\" and \".\", and may not start with \"-\".";

  struct Case {
    bool started;
    std::optional<std::string> session_file;
    std::optional<std::string> session_id;
    // The id to resume, or the error when it starts with "!".
    std::optional<std::string> expected;
  };
  // A session that was not started gives success with no ID, even when it has both a transcript
  // and an ID, as in the second row.
  const std::vector<Case> cases = {
      {false, std::nullopt, std::nullopt, std::nullopt},
      {false, transcript, "4f1c", std::nullopt},
      {true, transcript, "4f1c-2a_b.C9", "4f1c-2a_b.C9"},
      {true, std::nullopt, "4f1c", "!" + no_transcript},
      {true, (dir / "gone.jsonl").string(), "4f1c", "!" + no_transcript},
      {true, (dir / "folder.jsonl").string(), "4f1c", "!" + no_transcript},
      {true, transcript, std::nullopt, "!" + no_id},
      {true, transcript, "", "!" + no_id},
      {true, transcript, "-rf", "!" + unsafe},
      {true, transcript, "--help", "!" + unsafe},
      {true, transcript, "a b", "!" + unsafe},
      {true, transcript, "../x", "!" + unsafe},
      {true, transcript, "id\n--yolo", "!" + unsafe},
      {true, transcript, "caf\xc3\xa9", "!" + unsafe},
  };
  for (const auto& c : cases) {
    SessionRecord record;
    record.agent = Host::Claude;
    record.started = c.started;
    record.session_file = c.session_file;
    record.session_id = c.session_id;
    auto resume = check_resume(record);
    const std::string label = c.session_id.value_or("(none)");
    // The marker cannot clash with an expected ID, because "!" is not among the characters an ID
    // may hold.
    if (c.expected && c.expected->starts_with("!")) {
      ASSERT_FALSE(resume.ok()) << label;
      EXPECT_EQ(resume.error(), c.expected->substr(1)) << label;
    } else {
      ASSERT_TRUE(resume.ok()) << label << ": " << resume.error();
      EXPECT_EQ(*resume, c.expected) << label;
    }
  }
}

}  // namespace
}  // namespace velorin
