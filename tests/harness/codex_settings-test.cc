/*
 * Tests the merge of four managed settings into a Codex TOML config, and the way back, on real
 * files in a temporary folder. sync_codex_settings reads the values from two template files in the
 * harness folder and puts them into the config; unmerge_codex_settings reads the same templates to
 * know what to take out. Both write only when their flag is true. With the path of a record file,
 * the merge also notes what the user had, and the clean-up restores that instead of only deleting
 * keys. Fixtures and hand-made texts pin exact bytes, while seeded random documents check the same
 * round trip mostly by parsed value.
 */
#include "harness/codex_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "harness/harness_template.h"
#include "support/temp_dir.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Each folder below this one is a case, so a new case needs no change in the code.
const fs::path kFixtures = fs::path(VELORIN_TEST_FIXTURES) / "harness" / "codex-config";

// A harness folder made from the template, beside a Codex home.
class CodexSettingsTest : public ::testing::Test {
 protected:
  // Makes only the harness folder. A test starts without a config, and one that needs it writes it
  // first.
  void SetUp() override { ASSERT_TRUE(create_harness_folder(harness_).ok()); }

  // The number changes when another file takes the place of the old one, so an equal number before
  // and after shows that the file was not replaced.
  ino_t inode(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_ino;
  }
  // Keeps the permission bits and drops the file type that st_mode also holds.
  mode_t mode(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 0777;
  }

  // Must stay the first member: the two paths below are built from it, and members are initialized
  // in the order of their declaration.
  TempDir dir_;
  fs::path harness_ = dir_ / "harness";
  fs::path config_ = dir_ / "codex" / "config.toml";
};

// The exact bytes of a config that the merge creates. The two root keys have to stand before
// [tui], since in TOML a key after a header belongs to that table.
const char kFourSettings[] =
    "model_verbosity = \"medium\"\n"
    "personality = \"pragmatic\"\n"
    "\n"
    "[tui]\n"
    "status_line = [\"model\", \"reasoning\", \"project-name\", \"git-branch\", \"context-used\"]\n"
    "status_line_use_colors = true\n";

// Each fixture folder holds before.toml, merged.toml (after the merge) and
// unmerged.toml (after taking the settings back out of merged.toml).
TEST_F(CodexSettingsTest, FixturesMergeAndUnmergeToTheExpectedBytes) {
  int seen = 0;
  for (const auto& entry : fs::directory_iterator(kFixtures)) {
    const fs::path folder = entry.path();
    const std::string name = folder.filename().string();
    SCOPED_TRACE(name);
    ++seen;
    const std::string before = read_file(folder / "before.toml");
    const std::string merged = read_file(folder / "merged.toml");
    const std::string unmerged = read_file(folder / "unmerged.toml");
    // The mode 0640 set next differs from the 0600 of a newly created config, so the mode checks
    // below can tell a kept mode from a fresh one.
    write_file(config_, before);
    ::chmod(config_.c_str(), 0640);

    // Report-only first: the change is named and nothing is written.
    auto report = sync_codex_settings(harness_, config_, false);
    ASSERT_TRUE(report.ok()) << report.error();
    // A fixture may already hold the harness values; then before equals merged and the report has
    // to be empty.
    EXPECT_EQ(report->has_value(), before != merged);
    EXPECT_EQ(read_file(config_), before);

    auto applied = sync_codex_settings(harness_, config_, true);
    ASSERT_TRUE(applied.ok()) << applied.error();
    EXPECT_EQ(read_file(config_), merged);
    EXPECT_EQ(mode(config_), 0640u);

    // A second merge finds nothing and writes nothing.
    ino_t written = inode(config_);
    auto again = sync_codex_settings(harness_, config_, true);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_FALSE(again->has_value());
    EXPECT_EQ(inode(config_), written);

    auto would = unmerge_codex_settings(harness_, config_, false);
    ASSERT_TRUE(would.ok()) << would.error();
    EXPECT_EQ(read_file(config_), merged);
    auto removed = unmerge_codex_settings(harness_, config_, true);
    ASSERT_TRUE(removed.ok()) << removed.error();
    // The dry run must give the answer of the real run, or a plan made from it would be wrong.
    EXPECT_EQ(*removed, *would);
    EXPECT_EQ(read_file(config_), unmerged);
    EXPECT_EQ(mode(config_), 0640u);

    auto twice = unmerge_codex_settings(harness_, config_, true);
    ASSERT_TRUE(twice.ok()) << twice.error();
    // Taking out settings that are already gone is no error; the answer is just false.
    EXPECT_FALSE(*twice);
  }
  EXPECT_GT(seen, 0);  // the fixtures were found
}

TEST_F(CodexSettingsTest, ChangeTextsNameTheFile) {
  write_file(config_, "");
  auto change = sync_codex_settings(harness_, config_, false);
  ASSERT_TRUE(change.ok()) << change.error();
  // There are two layers: the outer result tells of an error, the inner optional whether there is
  // a change at all.
  ASSERT_TRUE(change->has_value());
  // Both texts are filled in even on a report-only call, so the caller can choose the one that
  // fits.
  EXPECT_EQ((*change)->done, "updated Codex managed settings in " + config_.string());
  EXPECT_EQ((*change)->drift, "Codex managed settings differ in " + config_.string());
}

TEST_F(CodexSettingsTest, AMissingConfigIsCreatedPrivateWithTheFourSettings) {
  auto change = sync_codex_settings(harness_, config_, true);
  ASSERT_TRUE(change.ok()) << change.error();
  EXPECT_TRUE(change->has_value());
  EXPECT_EQ(read_file(config_), kFourSettings);
  EXPECT_EQ(mode(config_), 0600u);
}

// Both directions rewrite the file. If either gave it a wider mode, other users could read what
// the user keeps in it, so the mode is checked after each.
TEST_F(CodexSettingsTest, APrivateConfigStaysPrivate) {
  write_file(config_, "token = \"secret\"\n");
  ::chmod(config_.c_str(), 0600);
  ASSERT_TRUE(sync_codex_settings(harness_, config_, true).ok());
  EXPECT_EQ(mode(config_), 0600u);
  ASSERT_TRUE(unmerge_codex_settings(harness_, config_, true).ok());
  EXPECT_EQ(mode(config_), 0600u);
  EXPECT_EQ(read_file(config_), "token = \"secret\"\n");
}

TEST_F(CodexSettingsTest, RefusalsLeaveTheFileAsItWas) {
  // In the first two cases the TOML is valid, but tui is no table that could take the status line
  // keys. In the other two the text does not parse.
  struct Case {
    const char* name;
    const char* text;
    const char* error_start;
  } cases[] = {
      {"array of tui tables", "[[tui]]\nx = 1\n", "Expected a [tui] table in the Codex config."},
      {"tui is a number", "tui = 1\n", "Expected a [tui] table in the Codex config."},
      {"not TOML", "k = [1, }\n", "The existing Codex config is not valid TOML: "},
      {"duplicate key", "a = 1\na = 2\n", "The existing Codex config is not valid TOML: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(config_, c.text);
    auto result = sync_codex_settings(harness_, config_, true);
    ASSERT_FALSE(result.ok());
    // Only the start is compared, because the parser's own message follows it.
    EXPECT_TRUE(result.error().starts_with(c.error_start)) << result.error();
    EXPECT_EQ(read_file(config_), c.text);
  }
  write_file(config_, "k = [1, }\n");
  auto unmerge = unmerge_codex_settings(harness_, config_, true);
  ASSERT_FALSE(unmerge.ok());
  EXPECT_TRUE(unmerge.error().starts_with("The existing Codex config is not valid TOML: "))
      << unmerge.error();
}

TEST_F(CodexSettingsTest, ALinkIsNeverWrittenThrough) {
  fs::path real = dir_ / "real.toml";
  write_file(real, "model = \"x\"\n");
  // create_symlink does not make missing parent folders.
  fs::create_directories(config_.parent_path());
  fs::create_symlink(real, config_);
  const std::string refused = config_.string() + " is a link; Velorin will not replace it.";
  auto sync = sync_codex_settings(harness_, config_, true);
  ASSERT_FALSE(sync.ok());
  EXPECT_EQ(sync.error(), refused);
  auto unmerge = unmerge_codex_settings(harness_, config_, true);
  ASSERT_FALSE(unmerge.ok());
  EXPECT_EQ(unmerge.error(), refused);
  // Two ways of going wrong are ruled out: writing through the link would change the target, and
  // renaming a new file over the link would leave a plain file in its place.
  EXPECT_EQ(read_file(real), "model = \"x\"\n");
  EXPECT_TRUE(fs::is_symlink(config_));
}

// Without a record, the clean-up compares each managed key with its template value. Here
// "friendly" is not the harness value and stays, while the other three match and go. That leaves
// [tui] empty, so its header goes too, with the blank line before it.
TEST_F(CodexSettingsTest, UnmergeKeepsWhatTheUserChanged) {
  write_file(config_,
             "model_verbosity = \"medium\"\npersonality = \"friendly\"\n\n[tui]\n"
             "status_line = [\"model\", \"reasoning\", \"project-name\", \"git-branch\", "
             "\"context-used\"]\nstatus_line_use_colors = true\n");
  auto removed = unmerge_codex_settings(harness_, config_, true);
  ASSERT_TRUE(removed.ok()) << removed.error();
  EXPECT_TRUE(*removed);
  EXPECT_EQ(read_file(config_), "personality = \"friendly\"\n");
}

TEST_F(CodexSettingsTest, UnmergeWithoutAnythingToRemove) {
  auto missing = unmerge_codex_settings(harness_, config_, true);
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(*missing);
  // A clean-up must not create the config.
  EXPECT_FALSE(fs::exists(config_));

  // An empty [tui] alone is no reason to rewrite the file.
  write_file(config_, "[tui]\n");
  auto empty_tui = unmerge_codex_settings(harness_, config_, true);
  ASSERT_TRUE(empty_tui.ok());
  EXPECT_FALSE(*empty_tui);
  EXPECT_EQ(read_file(config_), "[tui]\n");
}

// The clean-up needs the templates as much as the merge does, since it could not tell the harness
// values from the user's without them. Both therefore fail before they touch the config.
TEST_F(CodexSettingsTest, TemplateProblemsStopBothDirections) {
  write_file(config_, kFourSettings);
  fs::remove(harness_ / "codex" / "communication.toml");
  const std::string expected = "Cannot read " +
                               (harness_ / "codex" / "communication.toml").string() +
                               ": No such file or directory (os error 2)";
  auto sync = sync_codex_settings(harness_, config_, true);
  ASSERT_FALSE(sync.ok());
  EXPECT_EQ(sync.error(), expected);
  auto unmerge = unmerge_codex_settings(harness_, config_, true);
  ASSERT_FALSE(unmerge.ok());
  EXPECT_EQ(unmerge.error(), expected);
  EXPECT_EQ(read_file(config_), kFourSettings);
}

TEST_F(CodexSettingsTest, TemplateValuesOfAnyKindAreWrittenAsTheyRead) {
  // The C++ escapes come off first, so the file holds 'lit\eral', a TOML literal string in which
  // the backslash stands for itself. The second value has real TOML escapes.
  write_file(harness_ / "codex" / "communication.toml",
             "model_verbosity = { level = 2, \"odd key\" = 'lit\\eral' }\n"
             "personality = \"tab\\there \\\"quoted\\\" \\u00e9\"\n");
  write_file(harness_ / "codex" / "statusline.toml",
             "[tui]\nstatus_line = [1.0, 1979-05-27T07:32:00Z, [true]]\n"
             "status_line_use_colors = -0.5e3\n");
  write_file(config_, "model = \"x\"\n");
  auto change = sync_codex_settings(harness_, config_, true);
  ASSERT_TRUE(change.ok()) << change.error();
  // Finding no change here means that the written text parses back to the template's values. A
  // float 1.0 written as 1 would show up, because integers and floats count as different.
  auto again = sync_codex_settings(harness_, config_, true);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_FALSE(again->has_value()) << read_file(config_);
  auto removed = unmerge_codex_settings(harness_, config_, true);
  ASSERT_TRUE(removed.ok()) << removed.error();
  EXPECT_EQ(read_file(config_), "model = \"x\"\n");
}

// The user's own value of each managed key, with its comment, comes back
// at the clean-up; so does the first one, when the user changed it while
// wired and the merge wrote the harness value over it again.
TEST_F(CodexSettingsTest, TheUsersOwnValuesComeBackWithTheirComments) {
  // Lies in a folder of its own, which the loop can delete whole.
  const fs::path record = dir_ / "config" / "wiring-created.json";
  const char* cases[] = {
      "model_verbosity = \"low\"   # my own choice\nmodel = \"o3\"\n",
      "personality = 'friendly' # mine\n",
      "[tui]\nstatus_line = [\n  \"model\", # first\n]  # short\n",
      "tui = { status_line_use_colors = false, notifications = true } # inline\n",
      "tui.status_line_use_colors = false\n\n[other]\nx = 1\n",
      "personality = \"none\"\nmodel_verbosity = \"high\"\n\n[tui]\nstatus_line = []\n"
      "status_line_use_colors = false  # plain\n",
      // The harness value already, the user's own: it stays.
      "personality = \"pragmatic\"  # mine too\n",
  };
  for (const char* before : cases) {
    SCOPED_TRACE(before);
    // Each case needs a fresh record. The merge keeps the first value it has noted, so a record
    // left from the case before would bring back the wrong one.
    fs::remove_all(record.parent_path());
    write_file(config_, before);
    auto merged = sync_codex_settings(harness_, config_, true, record);
    ASSERT_TRUE(merged.ok()) << merged.error();
    // If the merge changed nothing, the round trip below would prove nothing.
    ASSERT_NE(read_file(config_), before);
    // The user changes a value while wired; the next pass writes the
    // harness value again. The record keeps the first.
    std::string wired = read_file(config_);
    // Replaces the eight characters of "medium", quotes included. In cases where the user had no
    // model_verbosity, this also checks that the record holds its absence: the "high" written here
    // must be gone after the clean-up, not come back as the user's own value.
    if (auto at = wired.find("\"medium\""); at != std::string::npos) {
      wired.replace(at, 8, "\"high\"");
      write_file(config_, wired);
      ASSERT_TRUE(sync_codex_settings(harness_, config_, true, record).ok());
    }
    // The plan's question changes nothing.
    auto would = unmerge_codex_settings(harness_, config_, false, record);
    ASSERT_TRUE(would.ok()) << would.error();
    EXPECT_TRUE(*would);
    auto cleaned = unmerge_codex_settings(harness_, config_, true, record);
    ASSERT_TRUE(cleaned.ok()) << cleaned.error();
    EXPECT_TRUE(*cleaned);
    // In the last case the user's value equals the harness value. A clean-up without the record
    // would take it out; the record is what keeps it, comment included.
    EXPECT_EQ(read_file(config_), before);
    // A second clean-up finds nothing to do, also where the user's own
    // value equals the harness value.
    auto again = unmerge_codex_settings(harness_, config_, true, record);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_FALSE(*again);
    EXPECT_EQ(read_file(config_), before);
  }
}

// A file holding none of the managed keys comes back byte for byte from a
// merge and its clean-up, whatever its form: only what the wiring added
// goes.
TEST_F(CodexSettingsTest, AFileWithoutTheKeysComesBackByteForByte) {
  const fs::path record = dir_ / "config" / "wiring-created.json";
  // The UTF-8 byte order mark. It has to stay at the very start of the file, so root keys must be
  // added behind it.
  const std::string bom = "\xEF\xBB\xBF";
  // The texts vary what an edit can easily disturb: the last line end, trailing blank lines, CR
  // LF, and the ways to write tui, as a header, an inline table, dotted keys or only through
  // [tui.sub]. An empty [tui] of the user's own must survive here, though a merge may also add
  // such a table itself.
  const std::string cases[] = {
      "",
      "\n",
      "\r\n",
      "\n\n",
      "model = \"o3\"",
      "model = \"o3\"\n\n",
      "model = \"o3\"\r\n\r\n\r\n",
      "# only a comment",
      bom,
      bom + "model = 1\n",
      bom + "[a]\nx = 1\n",
      bom + "\n",
      "[a]\nx = 1",
      "[a]\nx = 1\n\n",
      "[tui]\n",
      "[tui] # mine\n",
      "[tui]\n\n[other]\nx = 1\n",
      "tui = {} # mine\n",
      "x = 1\ntui = {}\n",
      "[tui]\n[tui.sub]\nx = 1\n",
      "[tui.sub]\nx = 1\n",
      "tui.notifications = true\n",
      "x = 1\n[tui]\nnotifications = true\n\n# the end\n",
      // What Codex reads as TOML 1.1.
      "a = { b = 1, }\n",
      "t = 07:32\n",
      "x = \"\\e\\x41\"\n",
      "tui = {\n  notifications = true, # mine\n}\n",
      "tui = { notifications = true, }\n",
  };
  for (const std::string& before : cases) {
    SCOPED_TRACE("\"" + before + "\"");
    fs::remove_all(record.parent_path());
    write_file(config_, before);
    auto merged = sync_codex_settings(harness_, config_, true, record);
    ASSERT_TRUE(merged.ok()) << merged.error();
    // Checks the state in between as well: the merged file must still parse, and the new key must
    // lie inside tui in whatever form the user wrote it. A merge that did nothing would otherwise
    // pass.
    auto wired = parse_toml(read_file(config_));
    ASSERT_TRUE(wired.ok()) << read_file(config_);
    EXPECT_TRUE(wired->at_path("tui.status_line_use_colors").is_boolean()) << read_file(config_);
    auto cleaned = unmerge_codex_settings(harness_, config_, true, record);
    ASSERT_TRUE(cleaned.ok()) << cleaned.error();
    EXPECT_EQ(read_file(config_), before);
  }
}

TEST(CodexSettingsDiffer, ComparesParsedValues) {
  auto templ = parse_toml("a = \"medium\"\nb = [1, 2]\n");
  ASSERT_TRUE(templ.ok());
  // Quotes, spacing, comments and additional keys make no difference. A missing key, other letter
  // case, another array order and floats in place of integers do.
  struct Case {
    const char* table;
    bool differ;
  } cases[] = {
      {"a = 'medium'  # c\nb = [ 1,\n 2 ]\n", false},
      {"a = \"medium\"\nb = [1, 2]\nextra = 1\n", false},
      {"a = \"medium\"\n", true},
      {"a = \"Medium\"\nb = [1, 2]\n", true},
      {"a = \"medium\"\nb = [2, 1]\n", true},
      {"a = \"medium\"\nb = [1.0, 2.0]\n", true},
  };
  for (const auto& c : cases) {
    auto table = parse_toml(c.table);
    ASSERT_TRUE(table.ok()) << c.table;
    // The template goes first: its keys are the ones looked for, so keys found only in the second
    // table are ignored.
    EXPECT_EQ(codex_settings_differ(*templ, *table), c.differ) << c.table;
  }
}

// ---------------------------------------------------------------------------
// Generated documents: the merge sets exactly the managed keys and the
// unmerge takes them back, whatever the document looks like.

class DocumentGenerator {
 public:
  // The seed alone decides the document within one build, so a failure can be repeated from the
  // seed in its trace. Another compiler or standard library may give other documents, as C++
  // leaves open the order of the calls inside a + expression and how the distribution draws its
  // numbers.
  explicit DocumentGenerator(unsigned seed) : rng_(seed) {}

  // The order of the parts matters: everything for the root table is written before the first
  // header, because later keys would fall into that header's table. Inline and dotted tui
  // therefore come early, [tui] and [tui.sub] late. One kind of line end is used throughout a
  // document.
  std::string document() {
    eol_ = pick(4) == 0 ? "\r\n" : "\n";
    std::string out;
    if (pick(3) == 0) out += comment() + eol_;
    int root = static_cast<int>(pick(4));
    for (int i = 0; i < root; ++i)
      out += blank() + key() + spaces() + "=" + spaces() + value() + trailer();
    // Managed keys the user already has, with the harness value or another.
    if (pick(3) == 0) out += "personality = " + (pick(2) ? value() : "'pragmatic'") + trailer();
    // Remembered so that [model_verbosity] is not written below as well; defining the key twice
    // would be invalid TOML.
    bool verbosity = pick(4) == 0;
    if (verbosity) out += "model_verbosity" + spaces() + "=" + spaces() + "\"medium\"" + trailer();
    int tui_form = static_cast<int>(pick(5));  // none, header, inline, dotted, implicit
    if (tui_form == 2) {
      out += "tui = {" + (pick(2) ? std::string(" a = 1") : std::string()) +
             (pick(2) ? std::string(" status_line_use_colors = true") : std::string()) + " }" +
             trailer();
      // When both entries were picked, the text reads "a = 1 status_line_use_colors = true",
      // without a comma. Replacing the eight characters "1 status" by "1, status" puts it in.
      if (out.find("1 status") != std::string::npos)
        out.replace(out.find("1 status"), 8, "1, status");
    } else if (tui_form == 3) {
      out += "tui.notify = " + value() + trailer();
      if (pick(2)) out += "tui.status_line = " + value() + trailer();
    }
    // Makes a managed key a whole table, which the merge has to replace by a string.
    if (!verbosity && pick(4) == 0)
      out += blank() + "[model_verbosity]" + trailer() + "x = " + value() + trailer();
    int tables = static_cast<int>(pick(3));
    for (int i = 0; i < tables; ++i) {
      out += blank() + (pick(2) ? comment() + eol_ : std::string());
      out += "[t" + std::to_string(i) + "]" + trailer();
      int keys = static_cast<int>(pick(3));
      for (int k = 0; k < keys; ++k) out += key() + " = " + value() + trailer();
    }
    // This [tui] follows the other tables, so the merge has to find its place in the middle or at
    // the end of the text.
    if (tui_form == 1) {
      out += blank() + "[tui]" + trailer();
      int keys = static_cast<int>(pick(3));
      for (int k = 0; k < keys; ++k) out += key() + " = " + value() + trailer();
      if (pick(2)) out += "status_line = " + value() + trailer();
    } else if (tui_form == 4) {
      // Here tui exists only through its sub-table and has no header of its own.
      out += blank() + "[tui.sub]" + trailer() + "x = " + value() + trailer();
    }
    if (pick(3) == 0) out += comment();  // and maybe no final line end
    return out;
  }

 private:
  // Gives a number from 0 to n - 1. n must be at least 1, since 0 - 1 would wrap around to the
  // largest size_t.
  std::size_t pick(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
  }
  std::string spaces() { return std::string(pick(3), ' '); }
  std::string blank() { return pick(3) == 0 ? eol_ : std::string(); }
  std::string comment() {
    const char* texts[] = {"# plain", "# with = and [brackets]", "#", "# \"quotes\" ' and ]"};
    return texts[pick(4)];
  }
  std::string trailer() { return (pick(3) == 0 ? "  " + comment() : std::string()) + eol_; }
  std::string key() {
    // The running number makes each key unique within the document, as a repeated key would be
    // invalid TOML. None of the forms below can equal a managed key.
    std::string n = std::to_string(counter_++);
    switch (pick(4)) {
      case 0:
        // The dot is inside the quotes and so does not split the key into a path.
        return "\"quoted.key " + n + "\"";
      case 1:
        return "'lit key " + n + "'";
      case 2:
        return "a-b_c" + n;
      default:
        return "model" + n;
    }
  }
  std::string value() {
    // Many of the values hold characters that mean something elsewhere in TOML, such as ], #, =
    // and quotes, or run over several lines. An edit that searched the text without regard to
    // strings and arrays would go wrong on them.
    switch (pick(9)) {
      case 0:
        return "\"text ] # \\\" x\"";
      case 1:
        return "'literal # ]'";
      case 2:
        return "\"\"\"multi" + eol_ + "line ] = x\"\"\"";
      case 3:
        // The second line of this string looks just like the [tui] header.
        return "'''raw" + eol_ + "[tui]'''";
      case 4:
        // From -500 to 499.
        return std::to_string(static_cast<int>(pick(1000)) - 500);
      case 5:
        return "[1, \"]\", [2]," + eol_ + "  # inside" + eol_ + "]";
      case 6:
        return "{ a = 1, \"b c\" = [\"}\"] }";
      case 7:
        return "1979-05-27 07:32:00Z";
      default:
        return pick(2) ? "true" : "2.5e-3";
    }
  }

  std::mt19937 rng_;
  std::string eol_ = "\n";
  int counter_ = 0;
};

TEST_F(CodexSettingsTest, GeneratedDocumentsMergeAndUnmergeByValue) {
  auto templates = read_codex_templates(harness_);
  ASSERT_TRUE(templates.ok()) << templates.error();
  for (unsigned seed = 1; seed <= 300; ++seed) {
    std::string before = DocumentGenerator(seed).document();
    SCOPED_TRACE("seed " + std::to_string(seed) + ":\n" + before);
    auto parsed_before = parse_toml(before);
    // A failure here means that the generator made invalid TOML, not that the merge is wrong.
    ASSERT_TRUE(parsed_before.ok()) << parsed_before.error().message();

    write_file(config_, before);
    auto merged = sync_codex_settings(harness_, config_, true);
    ASSERT_TRUE(merged.ok()) << merged.error();
    const std::string after = read_file(config_);
    auto parsed_after = parse_toml(after);
    ASSERT_TRUE(parsed_after.ok()) << after;

    // The expected result is built on the parsed tables, independently of how the merge edits the
    // text. Keys the user has are overwritten and missing ones added.
    toml::table expected = *parsed_before;
    for (const auto& [key, value] : templates->communication) expected.insert_or_assign(key, value);
    // get_as gives null when tui is absent. The generator makes tui only as a table, so no other
    // value is replaced here.
    if (!expected.get_as<toml::table>("tui")) expected.insert_or_assign("tui", toml::table{});
    for (const auto& [key, value] : templates->tui) {
      expected.get_as<toml::table>("tui")->insert_or_assign(key, value);
    }
    EXPECT_TRUE(toml_values_equal(*parsed_after, expected)) << after;

    auto removed = unmerge_codex_settings(harness_, config_, true);
    ASSERT_TRUE(removed.ok()) << removed.error();
    const std::string restored = read_file(config_);
    auto parsed_restored = parse_toml(restored);
    ASSERT_TRUE(parsed_restored.ok()) << restored;
    // What the user had, without the managed keys (which held the harness
    // values after the merge) and without a [tui] left empty.
    toml::table original = *parsed_before;
    for (const auto& [key, value] : templates->communication) original.erase(key);
    if (auto* tui = original.get_as<toml::table>("tui")) {
      for (const auto& [key, value] : templates->tui) tui->erase(key);
      // Also drops a tui that the user had left empty: without a record, the clean-up does not
      // tell it from one that the merge added.
      if (tui->empty()) original.erase("tui");
    }
    EXPECT_TRUE(toml_values_equal(*parsed_restored, original)) << restored;
  }
}

// With the record, the clean-up gives back what the user had: every value
// as it was, and the very bytes of a file that held none of the keys.
TEST_F(CodexSettingsTest, GeneratedDocumentsComeBackAsTheyWereWithTheRecord) {
  const fs::path record = dir_ / "config" / "wiring-created.json";
  for (unsigned seed = 1; seed <= 300; ++seed) {
    std::string before = DocumentGenerator(seed).document();
    SCOPED_TRACE("seed " + std::to_string(seed) + ":\n" + before);
    auto parsed_before = parse_toml(before);
    ASSERT_TRUE(parsed_before.ok()) << parsed_before.error().message();
    // A record from the seed before would hold another document's values.
    fs::remove_all(record.parent_path());
    write_file(config_, before);
    auto merged = sync_codex_settings(harness_, config_, true, record);
    ASSERT_TRUE(merged.ok()) << merged.error();
    auto removed = unmerge_codex_settings(harness_, config_, true, record);
    ASSERT_TRUE(removed.ok()) << removed.error();
    const std::string restored = read_file(config_);
    auto parsed_restored = parse_toml(restored);
    ASSERT_TRUE(parsed_restored.ok()) << restored;
    EXPECT_TRUE(toml_values_equal(*parsed_restored, *parsed_before)) << restored;
    // Only the presence of a key counts. The result of at_path is true when the node exists, even
    // if its value is false.
    const bool holds_a_key = parsed_before->contains("personality") ||
                             parsed_before->contains("model_verbosity") ||
                             parsed_before->at_path("tui.status_line") ||
                             parsed_before->at_path("tui.status_line_use_colors");
    // A document that held managed keys is compared by value only; the exact bytes are required
    // just where the wiring did nothing but add.
    if (!holds_a_key) {
      EXPECT_EQ(restored, before);
    }
  }
}

}  // namespace
}  // namespace velorin
