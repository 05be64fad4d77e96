/*
 * Checks the rules a folder must keep to count as a Velorin harness, and the exact path, problem
 * and fix reported for each breach. The tests start from a folder made by `create_harness_folder`,
 * which keeps every rule, or from no folder at all. The table-driven test damages a fresh folder
 * in one way per case and compares the whole list of problems, so an extra, missing or misplaced
 * one fails too.
 */
#include "harness/harness_format.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "harness/harness_template.h"
#include "support/temp_dir.h"

namespace velorin {

// GoogleTest finds this printer through the namespace of its argument, so it must stand in
// `velorin` itself; inside the unnamed namespace below, the lookup would pass it by.
void PrintTo(const FormatProblem& p, std::ostream* os) {
  *os << "{" << p.path << " | " << p.problem << " | " << p.fix << "}";
}

namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

const FormatProblem kNoMarker{"velorin.toml",
                              "The file that marks the folder as a Velorin harness is missing.",
                              "Create velorin.toml with the line `format = 1`."};
// Used whenever velorin.toml parses but its `format` is anything other than the integer 1. The fix
// is the same as for a missing marker.
const FormatProblem kNoFormat{"velorin.toml", "It does not say `format = 1`.",
                              "Create velorin.toml with the line `format = 1`."};
const FormatProblem kNoGlobal{"instructions/global.md", "The global instructions file is missing.",
                              "Create instructions/global.md (it can be empty)."};
const FormatProblem kNoSkills{"skills", "The skills folder is missing.",
                              "Create the folder skills/."};
const FormatProblem kNoAgents{"codex/agents", "The Codex subagents folder is missing.",
                              "Create the folder codex/agents/."};
// A missing template file is reported under its own path. Wrong keys or broken TOML in it are
// reported under plain `codex` with `kTemplateFix` instead.
const FormatProblem kNoCommunication{
    "codex/communication.toml", "The file is missing.",
    "Create codex/communication.toml; the Velorin template has the default."};
const FormatProblem kNoStatusline{
    "codex/statusline.toml", "The file is missing.",
    "Create codex/statusline.toml; the Velorin template has the default."};
const char kFrontMatterFix[] = "Give SKILL.md a front matter with `name` and `description`.";
const char kTemplateFix[] =
    "Keep only the keys the template has in codex/communication.toml and codex/statusline.toml.";

// Checks 8 to 11, from a missing SKILL.md to a missing key, share one fix, so only path and
// problem vary.
FormatProblem skill_problem(const std::string& path, const std::string& problem) {
  return {path, problem, kFrontMatterFix};
}

// Names the entry in skills/ itself, since there is no SKILL.md to point to. A link that leads
// nowhere gets the same report as a plain file.
FormatProblem not_folder(const std::string& name) {
  return {"skills/" + name, "Only skill folders belong in skills/.",
          "Move the file out, or put it inside a skill folder."};
}

FormatProblem bad_name(const std::string& name) {
  return {"skills/" + name,
          "A skill folder name uses lowercase letters, digits and single hyphens only.",
          "Rename the folder."};
}

// `folder` is joined as a path, so a value with `..` writes outside skills/, which one of the
// cases below relies on.
void write_skill(const fs::path& harness, const std::string& folder, const std::string& text) {
  write_file(harness / "skills" / folder / "SKILL.md", text);
}

// One way to change a good harness and all the problems that must follow. The number at the start
// of a name is that of the check it exercises.
struct Case {
  const char* name;
  std::function<void(const fs::path&)> change;
  std::vector<FormatProblem> problems;
};

TEST(HarnessFormat, ATemplateFolderKeepsTheFormat) {
  TempDir dir;
  // The result holds the path of the new folder, and the tests pass that on to the check.
  auto created = create_harness_folder(dir / "h");
  ASSERT_TRUE(created.ok()) << created.error();
  EXPECT_EQ(check_harness_format(*created), std::vector<FormatProblem>{});
}

TEST(HarnessFormat, AMissingFolderFailsEveryPresenceCheck) {
  TempDir dir;
  // There is no separate problem for the folder itself. The six presence checks each report their
  // own part, in this order, and no check of contents adds anything.
  EXPECT_EQ(check_harness_format(dir / "nothing"),
            (std::vector<FormatProblem>{kNoMarker, kNoGlobal, kNoSkills, kNoAgents,
                                        kNoCommunication, kNoStatusline}));
}

TEST(HarnessFormat, EachCheckFailsWithItsText) {
  // For check 3 only the integer 1 will do: the string "1", the float 1.0, the number 2 and a
  // table called `format` all get the same problem. A marker that is no TOML gets the parser's
  // message with its place; in `format = [1, }` the brace is column 14.
  const Case cases[] = {
      {"1 marker missing", [](const fs::path& h) { fs::remove(h / "velorin.toml"); }, {kNoMarker}},
      {"1 marker is a folder",
       [](const fs::path& h) {
         // A folder under the marker's name counts as a missing file, not as one that fails to
         // parse.
         fs::remove(h / "velorin.toml");
         fs::create_directory(h / "velorin.toml");
       },
       {kNoMarker}},
      {"2 marker not TOML",
       [](const fs::path& h) { write_file(h / "velorin.toml", "format = [1, }\n"); },
       {{"velorin.toml",
         "It is not valid TOML: Error while parsing value: could not determine value type (line 1, "
         "column 14)",
         "Create velorin.toml with the line `format = 1`."}}},
      {"3 format as a string",
       [](const fs::path& h) { write_file(h / "velorin.toml", "format = \"1\"\n"); },
       {kNoFormat}},
      {"3 format as a float",
       [](const fs::path& h) { write_file(h / "velorin.toml", "format = 1.0\n"); },
       {kNoFormat}},
      {"3 another format",
       [](const fs::path& h) { write_file(h / "velorin.toml", "format = 2\n"); },
       {kNoFormat}},
      {"3 no format key",
       [](const fs::path& h) { write_file(h / "velorin.toml", "[format]\nv = 1\n"); },
       {kNoFormat}},
      {"4 global instructions missing",
       [](const fs::path& h) { fs::remove(h / "instructions" / "global.md"); },
       {kNoGlobal}},
      {"4 global instructions are a folder",
       [](const fs::path& h) {
         // The same rule for the instructions: only a file fills this place.
         fs::remove(h / "instructions" / "global.md");
         fs::create_directory(h / "instructions" / "global.md");
       },
       {kNoGlobal}},
      {"5 skills missing", [](const fs::path& h) { fs::remove_all(h / "skills"); }, {kNoSkills}},
      {"6 a file in skills",
       [](const fs::path& h) { write_file(h / "skills" / "notes.txt", "x"); },
       {not_folder("notes.txt")}},
      {"6 a broken link in skills",
       [](const fs::path& h) { fs::create_symlink(h / "gone", h / "skills" / "gone"); },
       {not_folder("gone")}},
      {"7 name rule only",
       [](const fs::path& h) {
         // The name in the front matter equals the folder name, so check 12 has nothing to say and
         // the name rule is seen alone.
         write_skill(h, "My_Skill", "---\nname: My_Skill\ndescription: Use when.\n---\n");
       },
       {bad_name("My_Skill")}},
      {"7 and 12",
       [](const fs::path& h) {
         // Here the name also differs from the folder, and both problems appear, the name rule
         // first. A bad folder name does not end the checks of that skill.
         write_skill(h, "My_Skill", "---\nname: my-skill\ndescription: Use when.\n---\n");
       },
       {bad_name("My_Skill"),
        {"skills/My_Skill/SKILL.md", "Its name is `my-skill`, not `My_Skill`.",
         "Set `name: My_Skill` in the front matter, or rename the folder."}}},
      {"8 SKILL.md missing",
       [](const fs::path& h) { fs::create_directories(h / "skills" / "empty"); },
       {skill_problem("skills/empty/SKILL.md", "SKILL.md is missing.")}},
      {"9 blank first line",
       [](const fs::path& h) { write_skill(h, "s", "\n---\nname: s\ndescription: d\n---\n"); },
       {skill_problem("skills/s/SKILL.md",
                      "SKILL.md has no front matter (it must start with a --- line).")}},
      {"10 never closes",
       [](const fs::path& h) { write_skill(h, "s", "---\nname: s\ndescription: d\n"); },
       {skill_problem(
           "skills/s/SKILL.md",
           "The front matter of SKILL.md never closes (a second --- line is missing).")}},
      {"11 empty quoted name",
       [](const fs::path& h) { write_skill(h, "s", "---\nname: \"\"\ndescription: d\n---\n"); },
       {skill_problem("skills/s/SKILL.md", "The front matter lacks `name` or `description`.")}},
      {"11 no description line",
       [](const fs::path& h) { write_skill(h, "s", "---\nname: s\n---\n"); },
       {skill_problem("skills/s/SKILL.md", "The front matter lacks `name` or `description`.")}},
      {"11 indented keys are not keys",
       [](const fs::path& h) { write_skill(h, "s", "---\n name: s\n description: d\n---\n"); },
       {skill_problem("skills/s/SKILL.md", "The front matter lacks `name` or `description`.")}},
      {"12 the later name line wins",
       [](const fs::path& h) {
         // The first `name` line matches the folder `s`, so a reader that stopped there would
         // report nothing. The last one counts, which gives `t`.
         write_skill(h, "s", "---\nname: s\nname: t\ndescription: d\n---\n");
       },
       {{"skills/s/SKILL.md", "Its name is `t`, not `s`.",
         "Set `name: s` in the front matter, or rename the folder."}}},
      {"13 empty description",
       [](const fs::path& h) {
         // The CR LF endings and the single quotes must be stripped, or the opening line and the
         // name would not match. A `description` key without text is present but empty, which is
         // check 13; a missing key is check 11.
         write_skill(h, "s", "---\r\nname: 's'\r\ndescription:\r\n---\r\n");
       },
       {{"skills/s/SKILL.md", "Its description is empty.",
         "Say in `description` when the skill applies."}}},
      {"14 subagents folder missing",
       [](const fs::path& h) { fs::remove_all(h / "codex" / "agents"); },
       {kNoAgents}},
      {"15 invalid subagent and a folder named .toml",
       [](const fs::path& h) {
         // `b.toml` is made first but `a.toml` is reported first, so problems come in name order
         // whatever order the folder is listed in. A folder called `a.toml` is tried as a file,
         // and its read error lands in the same message. `notes.TOML` is ignored, because the
         // ending is matched by case.
         write_file(h / "codex" / "agents" / "b.toml", "name = \n");
         fs::create_directory(h / "codex" / "agents" / "a.toml");
         write_file(h / "codex" / "agents" / "notes.TOML", "not toml at all [");
       },
       {{"codex/agents/a.toml", "It is not valid TOML: Is a directory (os error 21)",
         "Fix the file."},
        {"codex/agents/b.toml",
         "It is not valid TOML: Error while parsing key-value pair: expected value (line 1, column "
         "8)",
         "Fix the file."}}},
      {"16 communication.toml missing",
       [](const fs::path& h) { fs::remove(h / "codex" / "communication.toml"); },
       {kNoCommunication}},
      {"17 statusline.toml missing",
       [](const fs::path& h) { fs::remove(h / "codex" / "statusline.toml"); },
       {kNoStatusline}},
      {"18 an extra key",
       [](const fs::path& h) {
         // Codex would refuse both "x" and "y", yet only the keys are reported, so the values are
         // not looked at until the keys are right. The message sorts the keys, although the file
         // has `personality` first.
         write_file(h / "codex" / "communication.toml",
                    "personality = \"x\"\nmodel_verbosity = \"y\"\nextra = 1\n");
       },
       {{"codex",
         "codex/communication.toml must hold exactly [\"model_verbosity\", \"personality\"], it "
         "holds "
         "[\"extra\", \"model_verbosity\", \"personality\"].",
         kTemplateFix}}},
      {"18 a missing key",
       [](const fs::path& h) {
         // The keys must match exactly, so a missing one is as wrong as an extra one. Here too the
         // unfit value 1 gets no problem of its own.
         write_file(h / "codex" / "communication.toml", "model_verbosity = 1\n");
       },
       {{"codex",
         "codex/communication.toml must hold exactly [\"model_verbosity\", \"personality\"], it "
         "holds "
         "[\"model_verbosity\"].",
         kTemplateFix}}},
      {"18 status line outside [tui]",
       [](const fs::path& h) {
         // Both keys are right but stand at the top level. Without a [tui] table they do not
         // count, and the message asks for the table, not for keys.
         write_file(h / "codex" / "statusline.toml",
                    "status_line = []\nstatus_line_use_colors = true\n");
       },
       {{"codex", "codex/statusline.toml must hold a [tui] table.", kTemplateFix}}},
      {"18 an empty [tui]",
       [](const fs::path& h) { write_file(h / "codex" / "statusline.toml", "[tui]\n"); },
       {{"codex",
         "codex/statusline.toml [tui] must hold exactly [\"status_line\", "
         "\"status_line_use_colors\"], it "
         "holds [].",
         kTemplateFix}}},
      {"18 an invalid template",
       [](const fs::path& h) { write_file(h / "codex" / "statusline.toml", "[tui\n"); },
       {{"codex",
         "{h}/codex/statusline.toml is not valid TOML: Error while parsing table header: expected "
         "']' "
         "(line 1, column 5)",
         kTemplateFix}}},
      {"18 the first template's failure wins",
       [](const fs::path& h) {
         // An empty file is valid TOML with no keys, so both templates break check 18. Only the
         // first is reported, so a second fault shows up once that one is mended.
         write_file(h / "codex" / "communication.toml", "");
         write_file(h / "codex" / "statusline.toml", "");
       },
       {{"codex",
         "codex/communication.toml must hold exactly [\"model_verbosity\", \"personality\"], it "
         "holds [].",
         kTemplateFix}}},
      {"values Codex refuses, one problem each, named by file and key",
       [](const fs::path& h) {
         // The keys are right in both files, so the values are now checked. Unlike check 18, this
         // one does not stop at the first fault: three bad values give three problems,
         // communication.toml before statusline.toml. They alone carry `true` in the fourth field.
         write_file(h / "codex" / "communication.toml",
                    "model_verbosity = \"verbose\"\npersonality = \"Pragmatic\"\n");
         write_file(h / "codex" / "statusline.toml",
                    "[tui]\nstatus_line = [\"model\"]\nstatus_line_use_colors = \"yes\"\n");
       },
       {{"codex/communication.toml",
         "Codex does not accept `model_verbosity` = \"verbose\": it must be one of \"low\", "
         "\"medium\", \"high\".",
         "Change it in codex/communication.toml; until then Velorin leaves `model_verbosity` out "
         "of every Codex home.",
         true},
        {"codex/communication.toml",
         "Codex does not accept `personality` = \"Pragmatic\": it must be one of \"none\", "
         "\"friendly\", \"pragmatic\".",
         "Change it in codex/communication.toml; until then Velorin leaves `personality` out of "
         "every Codex home.",
         true},
        {"codex/statusline.toml",
         "Codex does not accept `tui.status_line_use_colors` = \"yes\": it must be true or false.",
         "Change it in codex/statusline.toml; until then Velorin leaves "
         "`tui.status_line_use_colors` out of every Codex home.",
         true}}},
      // What keeps the format.
      {"a link to a skill folder, hidden entries, other subagent files",
       [](const fs::path& h) {
         // Ends up in `outside/linked` beside skills/, so that the link below has a real skill to
         // point to. The extra folder in the harness is no problem either.
         write_skill(h, "../outside/linked", "---\nname: linked\ndescription: d\n---\n");
         // The link is followed, and its own name is what must agree with `name: linked`.
         fs::create_directory_symlink(h / "outside" / "linked", h / "skills" / "linked");
         // A visible file here would be reported as not belonging in skills/; a name with a
         // leading dot is passed over.
         write_file(h / "skills" / ".DS_Store", "");
         write_file(h / "codex" / "agents" / "notes.TOML", "not toml [");
         // A file called just `.toml` is not read as a subagent, although its name ends that way.
         // Its text is invalid TOML, so reading it would show up as a problem.
         write_file(h / "codex" / "agents" / ".toml", "not toml [");
         write_file(h / "codex" / "agents" / "ok.toml", "name = \"ok\"\n");
       },
       {}},
      {"a folded description is the text after the colon",
       [](const fs::path& h) {
         // The value on the key's own line is `>`, which is not empty, so check 13 stays quiet
         // without the indented line being joined in.
         write_skill(h, "s", "---\nname: s\ndescription: >\n  folded\n---\n");
       },
       {}},
      {"skill names that keep the rule",
       [](const fs::path& h) {
         // Each skill carries its folder's name in the front matter, so only the name rule could
         // report a problem here.
         for (const char* name : {"a-b", "a1", "x"}) {
           write_skill(h, name, std::string("---\nname: ") + name + "\ndescription: d\n---\n");
         }
       },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case keeps the changes from adding up.
    TempDir dir;
    auto created = create_harness_folder(dir / "h");
    ASSERT_TRUE(created.ok()) << created.error();
    c.change(*created);
    std::vector<FormatProblem> expected = c.problems;
    for (auto& p : expected) {
      // The folder's path is known only once the test runs, so a case writes `{h}` where a message
      // quotes it. The copy in `expected` is edited because the cases are const. Three is the
      // length of `{h}`, and one replacement per problem is enough for the texts above.
      if (auto at = p.problem.find("{h}"); at != std::string::npos) {
        p.problem.replace(at, 3, created->string());
      }
    }
    // Compares number, order and content at once; the cases with no problems expect an empty list.
    EXPECT_EQ(check_harness_format(*created), expected);
  }
}

TEST(HarnessFormat, SkillNameRule) {
  // A digit may come first or stand alone, and several hyphens are fine as long as they are apart.
  for (const char* name : {"a-b", "a1", "x", "0", "abc-123-x"})
    EXPECT_TRUE(is_valid_skill_name(name)) << name;
  // These cover the empty name, a hyphen at the start, at the end or doubled, and characters
  // outside the set. The last one is a lowercase letter, but only a to z count.
  for (const char* name : {"", "-a", "a-", "a--b", "A", "a_b", "a.b", "\u00e9"}) {
    EXPECT_FALSE(is_valid_skill_name(name)) << name;
  }
}

}  // namespace
}  // namespace velorin
