/*
 * Checks `validate` and `unvalidate` against a Snapshot the test chooses. `f.set_next` supplies
 * the result, `scan()` makes it the current Snapshot, and the commands then change both the review
 * marks held there and the approvals in the validations file. A scan has to come first, as both
 * commands are refused without one. The tests compare the reply, the held Snapshot, the file and
 * the tray's count, which must agree after a success and stay unchanged after a refusal.
 */
#include "commands/validate.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/text.h"
#include "commands/command_fixture.h"
#include "records/approval.h"
#include "support/findings.h"

namespace velorin {
namespace {

using testing::CommandFixture;
using testing::finding;
using testing::read_file;
using testing::write_file;

// Starts each test with three findings and no scan yet: `a` and `b` can be validated, `x` must be
// fixed instead. All three count as open in the tray until approved.
class ValidateTest : public ::testing::Test {
 protected:
  ValidateTest() : f(settings()) {
    Snapshot s;
    s.findings = {finding("a", "Skill a", true, "ha"), finding("b", "Skill b", true, "hb"),
                  finding("x", "Broken link", false, "hx")};
    f.set_next(s);
  }
  // Static, so the constructor can call it while `f` is still to be built.
  static Settings settings() {
    Settings s;
    s.velorin_code = true;
    return s;
  }
  // A failed ASSERT leaves this helper only; the calling test goes on.
  void scan() { ASSERT_TRUE(f.call("scan").ok); }
  // Reads the file afresh on every call, so the tests see what was written and not what the
  // program holds. An undecodable file records a failure and gives an empty map.
  Validations stored() {
    auto v = decode_validations(read_file(f.state.validations_path()));
    EXPECT_TRUE(v.ok());
    return v.ok() ? *v : Validations{};
  }
  // Proves that the reply's text equals that of `get_snapshot`, so the held Snapshot can stand for
  // the reply without decoding it.
  Snapshot reply_snapshot(const testing::Answer& a) {
    EXPECT_TRUE(a.ok) << a.text;
    // The reply's findings, read back through the stored Snapshot.
    EXPECT_EQ(f.call("get_snapshot"), testing::ok(a.text));
    return *current_snapshot(f.state);
  }
  CommandFixture f;
};

TEST_F(ValidateTest, BeforeTheFirstScanNothingIsWritten) {
  EXPECT_EQ(f.call("validate", R"({"ids":["a"]})"), testing::error("No scan has finished yet"));
  EXPECT_EQ(f.call("unvalidate", R"({"ids":["a"]})"), testing::error("No scan has finished yet"));
  EXPECT_FALSE(std::filesystem::exists(f.state.validations_path()));
}

TEST_F(ValidateTest, RecordsTheFingerprintTimeAndTrimmedNote) {
  scan();
  const auto before = rfc3339_now();
  // The id given twice must yield a single approval.
  const auto answer = f.call("validate", R"({"ids":["a","a"],"note":"  looks fine \n"})");
  const Snapshot s = reply_snapshot(answer);
  EXPECT_EQ(s.findings[0].review, ReviewState::Validated);
  EXPECT_EQ(s.findings[0].note, "looks fine");
  EXPECT_EQ(s.findings[1].review, ReviewState::Unreviewed);

  const Validations v = stored();
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v.at("a").hash, "ha");
  EXPECT_EQ(v.at("a").note, "looks fine");
  // Both times are text of the same fixed layout, so comparing them as strings follows time order.
  // Equal is allowed, since the call can finish within the same second.
  EXPECT_GE(v.at("a").validated_at, before);
  EXPECT_EQ(v.at("a").validated_at.size(), 20u);  // 2026-01-01T00:00:00Z
  EXPECT_TRUE(v.at("a").validated_at.ends_with("Z"));
  // a validated: b and x remain.
  EXPECT_EQ(f.shell.tray_counts().back(), 2u);

  // A note of blanks is no note; the other approval stays.
  reply_snapshot(f.call("validate", R"({"ids":["b"],"note":" \t "})"));
  EXPECT_EQ(stored().at("b").note, std::nullopt);
  EXPECT_EQ(stored().at("a").note, "looks fine");
  // With `a` and `b` approved, `x` alone remains.
  EXPECT_EQ(f.shell.tray_counts().back(), 1u);
}

TEST_F(ValidateTest, OneBadIdRefusesTheWholeCall) {
  scan();
  std::filesystem::create_directories(f.state.config_folder());
  const std::string kept = R"({
  "gone": {
    "hash": "old",
    "validatedAt": "2025-01-01T00:00:00Z",
    "note": null
  }
})";
  write_file(f.state.validations_path(), kept);
  // The good id comes first on purpose: were ids applied one by one, `a` would be approved before
  // `nope` is refused.
  EXPECT_EQ(f.call("validate", R"({"ids":["a","nope"]})"), testing::error("Unknown finding: nope"));
  EXPECT_EQ(f.call("validate", R"({"ids":["a","x"]})"),
            testing::error("'Broken link' must be fixed, it cannot be validated"));
  EXPECT_EQ(read_file(f.state.validations_path()), kept);
  EXPECT_EQ(current_snapshot(f.state)->findings[0].review, ReviewState::Unreviewed);
}

TEST_F(ValidateTest, UnvalidateWithdrawsAndKeepsOtherApprovals) {
  scan();
  reply_snapshot(f.call("validate", R"({"ids":["a","b"]})"));
  // An approval of a finding this Snapshot does not carry stays in the file.
  Validations v = stored();
  // Added to the file directly, without a command, so `unvalidate` keeps it only by reading the
  // file again before it writes.
  v["elsewhere"] = Approval{"h", "2025-01-01T00:00:00Z", std::nullopt};
  write_file(f.state.validations_path(), encode_validations(v));

  // Unlike `validate`, an id that no finding carries is no error here.
  const Snapshot s = reply_snapshot(f.call("unvalidate", R"({"ids":["a","never-validated"]})"));
  EXPECT_EQ(s.findings[0].review, ReviewState::Unreviewed);
  EXPECT_EQ(s.findings[0].validated_at, std::nullopt);
  EXPECT_EQ(s.findings[1].review, ReviewState::Validated);
  const Validations after = stored();
  EXPECT_FALSE(after.contains("a"));
  EXPECT_TRUE(after.contains("b"));
  EXPECT_TRUE(after.contains("elsewhere"));
  // `a` is open again beside `x`, while `b` stays approved: two.
  EXPECT_EQ(f.shell.tray_counts().back(), 2u);

  // An id without an approval: success, the same content written again.
  const std::string text = read_file(f.state.validations_path());
  EXPECT_TRUE(f.call("unvalidate", R"({"ids":["a"]})").ok);
  EXPECT_EQ(read_file(f.state.validations_path()), text);
}

TEST_F(ValidateTest, ChangedContentShowsChangedUntilValidatedAgain) {
  scan();
  reply_snapshot(f.call("validate", R"({"ids":["a"]})"));
  Snapshot edited;
  // The same id with another fingerprint: the approval still holds "ha", which no longer matches
  // "ha-2", so the finding shows as Changed.
  edited.findings = {finding("a", "Skill a", true, "ha-2")};
  f.set_next(edited);
  scan();
  EXPECT_EQ(current_snapshot(f.state)->findings[0].review, ReviewState::Changed);
  const Snapshot s = reply_snapshot(f.call("validate", R"({"ids":["a"]})"));
  EXPECT_EQ(s.findings[0].review, ReviewState::Validated);
  // Validating again replaced the old fingerprint under the same id.
  EXPECT_EQ(stored().at("a").hash, "ha-2");
}

TEST_F(ValidateTest, FileProblemsLeaveEverythingAsItWas) {
  scan();
  std::filesystem::create_directories(f.state.config_folder());
  const auto path = f.state.validations_path();

  // JSON cut off in the middle. It must be refused and not taken for an empty file, or the write
  // would destroy what it holds.
  write_file(path, "{\"a\": ");
  auto answer = f.call("validate", R"({"ids":["a"]})");
  EXPECT_EQ(answer, testing::error(path.string() + " is not valid (the problem is on line 1)"));
  EXPECT_EQ(read_file(path), "{\"a\": ");

  // A folder where the lock between writers goes: the change fails.
  std::filesystem::remove(path);
  // An earlier call may have left a lock file, and a folder cannot be created over it. The broken
  // file is removed too, so that the lock is the only cause of failure.
  std::filesystem::remove(path.string() + ".lock");
  std::filesystem::create_directory(path.string() + ".lock");
  answer = f.call("validate", R"({"ids":["a"]})");
  ASSERT_FALSE(answer.ok);
  EXPECT_TRUE(answer.text.starts_with("cannot write " + path.string() + ": ")) << answer.text;
  // A mark without a stored approval would be lost at the next scan, so a failed write must leave
  // the finding unreviewed.
  EXPECT_EQ(current_snapshot(f.state)->findings[0].review, ReviewState::Unreviewed);
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace velorin
