/*
 * Checks how a harness folder's state is turned into findings and a sync summary. Each test builds
 * a home and a harness folder in a temporary directory, usually wires the two together, breaks one
 * thing on disk, and then compares the findings list with the returned status. The two outputs are
 * checked side by side because they can differ: a format problem may leave the sync in step, and a
 * failed check gives an error instead of drift. Codex homes have to be set before wiring, since
 * the same list is passed to the wiring and to the check.
 */
#include "scan/harness_status.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness/blocks.h"
#include "harness/harness_template.h"
#include "harness/wiring.h"
#include "support/temp_dir.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// Keeps the order of the list, so comparing the result also checks the order in which findings
// were recorded, and that there are no extra ones.
std::vector<std::string> ids(const FindingList& list) {
  std::vector<std::string> out;
  for (const auto& f : list.findings()) out.push_back(f.id);
  return out;
}

class HarnessStatusTest : public ::testing::Test {
 protected:
  // The temporary path is made canonical before the other paths are built from it, because the
  // tests compare whole path strings. The harness folder is created but not wired: a test that
  // needs the agents in step calls wire() itself.
  void SetUp() override {
    home_ = fs::canonical(dir_.path()) / "home";
    h_ = home_ / "harness";
    ASSERT_TRUE(create_harness_folder(h_).ok());
  }

  // Findings are added to the fixture's list, so a second pass within one test needs a list of its
  // own. The nullopt stands for no known git executable.
  HarnessStatus status(const fs::path& harness) {
    return harness_status_findings(harness, home_, codex_, std::nullopt, findings_);
  }

  void wire() { ASSERT_TRUE(wire_harness(h_, home_, codex_, true).ok()); }

  TempDir dir_;
  fs::path home_, h_;
  // Empty unless a test fills it, so by default no Codex home takes part.
  std::vector<fs::path> codex_;
  FindingList findings_;
};

// The first round has nothing at the path, the second a plain file; both must count as a missing
// folder.
TEST_F(HarnessStatusTest, AMissingFolderGivesOnlyTheMissingFinding) {
  for (const bool plain_file : {false, true}) {
    SCOPED_TRACE(plain_file);
    FindingList findings;
    const fs::path missing = home_ / "gone";
    if (plain_file) write_file(missing, "not a folder");
    HarnessStatus s = harness_status_findings(missing, home_, codex_, std::nullopt, findings);
    EXPECT_FALSE(s.present);
    EXPECT_EQ(s.path, missing.string());
    EXPECT_EQ(s.sync, (SyncStatus{false, {}, "the harness folder is missing"}));
    ASSERT_EQ(findings.size(), 1u);
    const Finding& f = findings.findings()[0];
    EXPECT_EQ(f.id, "global|velorinMissing|gone");
    EXPECT_EQ(f.title, "The harness folder is not on this machine");
    EXPECT_EQ(f.paths, (std::vector<std::string>{missing.string()}));
    fs::remove(missing);
  }
}

TEST_F(HarnessStatusTest, AFolderInStepGivesNoFindingAndNoGitState) {
  wire();
  fs::create_directory(h_ / ".git");  // no git executable known: not examined
  HarnessStatus s = status(h_);
  EXPECT_TRUE(s.present);
  EXPECT_EQ(s.branch, std::nullopt);
  EXPECT_EQ(s.dirty + s.ahead + s.behind, 0u);
  EXPECT_EQ(s.sync, (SyncStatus{true, {}, std::nullopt}));
  EXPECT_EQ(ids(findings_), std::vector<std::string>{});
}

TEST_F(HarnessStatusTest, DriftBecomesFindingsInThePassOrder) {
  wire();
  const fs::path link = home_ / ".claude" / "skills" / "using-velorin";
  fs::remove(link);
  const fs::path claude = home_ / ".claude" / "CLAUDE.md";
  // Replaces the whole file, so nothing the wiring put there remains.
  write_file(claude, "user text only\n");

  HarnessStatus s = status(h_);
  const std::string missing =
      "missing link " + link.string() + " -> " + (h_ / "skills" / "using-velorin").string();
  const std::string differs = "Velorin instructions differ in " + claude.string();
  // The instructions come before the link although the link was broken first: the order is that of
  // the pass, not of the changes.
  EXPECT_EQ(ids(findings_), (std::vector<std::string>{"global|velorinDrift|" + differs,
                                                      "global|velorinDrift|" + missing}));
  EXPECT_EQ(findings_.findings()[1].title, "Velorin link missing: " + link.string());
  EXPECT_TRUE(findings_.findings()[1].paths.empty());
  EXPECT_FALSE(s.sync.ok);
  // The drift lines are worded like the finding titles, while the ids above carry the differently
  // worded subjects.
  EXPECT_EQ(s.sync.drift,
            (std::vector<std::string>{"Velorin instructions are out of date in " + claude.string(),
                                      "Velorin link missing: " + link.string()}));
  EXPECT_EQ(s.sync.error, std::nullopt);
}

TEST_F(HarnessStatusTest, FormatProblemsBecomeFindingsWithTheirDetails) {
  wire();
  // Written after wiring, so only the format is off and the links and instructions still match.
  write_file(h_ / "velorin.toml", "format = 2\n");
  HarnessStatus s = status(h_);
  ASSERT_FALSE(findings_.empty());
  const Finding& f = findings_.findings()[0];
  EXPECT_EQ(f.id, "global|harnessFormat|velorin.toml");
  EXPECT_EQ(f.title, "The harness folder departs from its format: velorin.toml");
  EXPECT_NE(f.detail.find(" Fix: "), std::string::npos);
  EXPECT_EQ(f.paths, (std::vector<std::string>{(h_ / "velorin.toml").string()}));
  EXPECT_TRUE(s.sync.ok);  // the wiring itself is in step
}

// A Codex value the wiring leaves out is a format finding, and the agents
// are not in step with the folder while it is there.
TEST_F(HarnessStatusTest, AValueCodexRefusesIsAFindingAndNotInStep) {
  codex_ = {home_ / ".codex"};
  write_file(h_ / "codex" / "communication.toml",
             "model_verbosity = \"medium\"\npersonality = \"Pragmatic\"\n");
  wire();
  HarnessStatus s = status(h_);
  EXPECT_EQ(ids(findings_),
            std::vector<std::string>{"global|harnessFormat|codex/communication.toml"});
  const Finding& f = findings_.findings()[0];
  EXPECT_EQ(f.title, "The harness folder departs from its format: codex/communication.toml");
  EXPECT_EQ(f.detail,
            "Codex does not accept `personality` = \"Pragmatic\": it must be one of \"none\", "
            "\"friendly\", \"pragmatic\". Fix: Change it in codex/communication.toml; until then "
            "Velorin leaves `personality` out of every Codex home.");
  EXPECT_EQ(s.sync, (SyncStatus{false,
                                {"The harness folder departs from its format: "
                                 "codex/communication.toml"},
                                std::nullopt}));

  // Without a Codex home nothing is left out: the finding stays, the
  // agents there are in step.
  codex_.clear();
  // A fresh list, since findings_ already holds the finding of the first pass.
  FindingList again;
  HarnessStatus without = harness_status_findings(h_, home_, codex_, std::nullopt, again);
  EXPECT_EQ(ids(again), std::vector<std::string>{"global|harnessFormat|codex/communication.toml"});
  EXPECT_EQ(without.sync, (SyncStatus{true, {}, std::nullopt}));
}

TEST_F(HarnessStatusTest, AMalformedBlockGivesTheSyncErrorAndNoDrift) {
  // A begin marker with no end. Nothing was wired here either, yet no drift is listed: the error
  // takes its place.
  write_file(home_ / ".omp" / "agent" / "AGENTS.md", std::string(kManagedBeginMarker) + "\n");
  HarnessStatus s = status(h_);
  ASSERT_EQ(findings_.size(), 1u);
  const Finding& f = findings_.findings()[0];
  EXPECT_EQ(f.id, "global|scanError|velorin-sync");
  EXPECT_EQ(f.title, "Could not check what your agents load against the harness folder");
  EXPECT_FALSE(s.sync.ok);
  EXPECT_TRUE(s.sync.drift.empty());
  ASSERT_TRUE(s.sync.error.has_value());
  EXPECT_NE(s.sync.error->find("is malformed"), std::string::npos);
}

TEST_F(HarnessStatusTest, SubjectsUseTheFolderRelativeToHome) {
  // The home folder itself is "." and a folder outside it its whole path.
  FindingList at_home, outside;
  const fs::path elsewhere = fs::canonical(dir_.path()) / "elsewhere";
  // Neither folder exists, so each call yields the missing finding, whose id shows the subject.
  harness_status_findings(home_ / "nothing", home_ / "nothing", codex_, std::nullopt, at_home);
  harness_status_findings(elsewhere, home_, codex_, std::nullopt, outside);
  EXPECT_EQ(ids(at_home), (std::vector<std::string>{"global|velorinMissing|."}));
  EXPECT_EQ(ids(outside),
            (std::vector<std::string>{"global|velorinMissing|" + elsewhere.string()}));
}

}  // namespace
}  // namespace velorin
