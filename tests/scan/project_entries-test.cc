/*
 * Exercises how a project scan turns the entries of skill, subagent, extension and hook folders
 * into items and findings. Each test lays files out in a fresh ProjectFixture, runs inspect() on
 * it, and compares the ids, texts and links that come back. Item ids read "project:app|path" and
 * finding ids "project:app|category|path"; an item's finding_ids tie the two together. Expected id
 * lists are compared whole, so they pin the order as well as the content.
 */
#include "scan/project_entries.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "scan/project_test_support.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::find_finding;
using testing::find_item;
using testing::finding_ids;
using testing::item_ids;
using testing::LayoutHash;
using testing::ProjectFixture;
using testing::write_file;

// The description is built from the name, so "review" yields "Does review", which tests can expect
// in Item::description. Callers pass folders that do not exist yet.
void make_skill(const fs::path& folder, const std::string& name) {
  write_file(folder / name / "SKILL.md", "---\ndescription: Does " + name + "\n---\n");
}

// Which agents miss a skill depends on every folder that holds one of that
// name; the title says "only in" while each missing skill lives in that one
// folder alone.
TEST(ProjectSkills, BlindSpotsFollowWhereEachNameLives) {
  // Claude Code reads .claude/skills, Codex .agents/skills, OMP both. In the fourth case review
  // lives in .agents and .omp: Codex finds it in the first, OMP in either, Claude Code in neither.
  // Both folders are reported, and since neither holds the only copy the title says "some skills".
  // In the last case b reaches every host through its two folders, so only a is reported.
  struct Case {
    std::vector<std::string> skills;                 // "folder/name"
    std::map<std::string, std::string> blind_spots;  // folder -> title
  } cases[] = {
      {{".claude/skills/review"},
       {{".claude/skills", "Codex cannot see app's skills: they are only in .claude/skills"}}},
      {{".claude/skills/review", ".agents/skills/review"}, {}},
      {{".codex/skills/review"},
       {{".codex/skills",
         "Claude Code and OMP cannot see app's skills: they are only in .codex/skills"}}},
      {{".agents/skills/review", ".omp/skills/review"},
       {{".agents/skills", "Claude Code cannot see some skills in app/.agents/skills"},
        {".omp/skills", "Claude Code cannot see some skills in app/.omp/skills"}}},
      {{".omp/skills/a", ".claude/skills/b", ".agents/skills/b"},
       {{".omp/skills",
         "Claude Code and Codex cannot see app's skills: they are only in "
         ".omp/skills"}}},
  };
  for (const Case& c : cases) {
    // front() needs every case to list at least one skill. The first two cases start with the same
    // skill and so share a label.
    SCOPED_TRACE(c.skills.front());
    // A new fixture for each case keeps the skills of the previous one from filling a blind spot.
    ProjectFixture f;
    for (const std::string& skill : c.skills) {
      const fs::path path = f.app / skill;
      // Splits ".claude/skills/review" into the folder ".claude/skills" and the skill name
      // "review".
      make_skill(path.parent_path(), path.filename().string());
    }
    InspectedProject p = f.inspect();
    std::map<std::string, std::string> blind;
    for (const Finding& finding : p.findings.findings()) {
      // The same folders also produce projectSkills findings, which this test leaves to the next
      // one.
      if (finding.category != FindingCategory::BlindSpot) continue;
      // Must come before substr, which throws when the id is shorter than the prefix. A failure
      // here ends the whole test, not just this case.
      ASSERT_TRUE(finding.id.starts_with("project:app|blindSpot|"));
      // Cuts "project:app|blindSpot|.omp/skills" down to ".omp/skills", the key used in the case
      // table. Being a map, it makes the order of the findings irrelevant.
      blind[finding.id.substr(std::string("project:app|blindSpot|").size())] = finding.title;
      EXPECT_EQ(finding.severity, Severity::Warning);
    }
    // Comparing whole maps also catches a blind spot nobody expected; an empty map demands that
    // there is none.
    EXPECT_EQ(blind, c.blind_spots);
  }
}

// One folder with a single skill and one with two cover both the singular and the plural title,
// and .codex/skills adds the sentence about the deprecated folder.
TEST(ProjectSkills, FindingsListTheSkillsOfEachFolder) {
  ProjectFixture f;
  make_skill(f.app / ".claude/skills", "review");
  make_skill(f.app / ".codex/skills", "deploy");
  make_skill(f.app / ".codex/skills", "lint");
  InspectedProject p = f.inspect();

  EXPECT_EQ(item_ids(p), (std::vector<std::string>{"project:app|.claude/skills/review",
                                                   "project:app|.codex/skills/deploy",
                                                   "project:app|.codex/skills/lint"}));
  // Items come folder by folder, as the id list above pins, so index 0 is the .claude skill.
  const Item& review = p.project.items[0];
  EXPECT_EQ(review.kind, ItemKind::Skill);
  EXPECT_EQ(review.name, "review");
  EXPECT_EQ(review.description, "Does review");
  EXPECT_EQ(review.owner, Owner::Project);
  // Codex is absent here, which is the same fact the blindSpot finding below reports.
  EXPECT_EQ(review.visible_to, (std::vector<Host>{Host::Claude, Host::Omp}));
  EXPECT_EQ(review.removal, std::nullopt);
  // Both findings are about the folder, yet each skill in it carries their ids, the projectSkills
  // one first.
  EXPECT_EQ(review.finding_ids,
            (std::vector<std::string>{"project:app|projectSkills|.claude/skills",
                                      "project:app|blindSpot|.claude/skills"}));

  const Finding* one = find_finding(p, "project:app|projectSkills|.claude/skills");
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->title, "1 project skill in app/.claude/skills");
  EXPECT_EQ(one->detail,
            "Claude Code and OMP load these skills only inside app: review. Validate them once "
            "checked; Velorin flags the folder again when anything in it changes.");
  // The path is the absolute folder, while ids and titles use the path relative to the project.
  EXPECT_EQ(one->paths, std::vector<std::string>{(f.app / ".claude/skills").string()});

  const Finding* codex = find_finding(p, "project:app|projectSkills|.codex/skills");
  ASSERT_NE(codex, nullptr);
  EXPECT_EQ(codex->title, "2 project skills in app/.codex/skills");
  EXPECT_EQ(codex->detail,
            "Codex load these skills only inside app: deploy, lint. This is the deprecated Codex "
            "folder; Codex reads .agents/skills now. Validate them once checked; Velorin flags "
            "the folder again when anything in it changes.");

  const Finding* blind = find_finding(p, "project:app|blindSpot|.codex/skills");
  ASSERT_NE(blind, nullptr);
  // Each skill gets its own bullet line with the hosts that miss it, ended by a newline before the
  // closing advice.
  EXPECT_EQ(blind->detail,
            "Claude Code reads project skills only from .claude/skills; Codex only from "
            ".agents/skills; OMP from both. In app:\n"
            "\u2022 deploy: not visible to Claude Code and OMP\n"
            "\u2022 lint: not visible to Claude Code and OMP\n"
            "To share a skill with every host, keep it in one folder and link it from the other.");
}

// A file is no skill; a link to a folder is; a dangling link is a skill
// with a brokenLink finding and counts like any other.
TEST(ProjectSkills, LinksAndFilesInASkillFolder) {
  ProjectFixture f;
  const fs::path skills = f.app / ".claude/skills";
  // The real skill sits outside the project, so it can become a project item only through the
  // link.
  make_skill(f.home / "shared", "linked");
  // Creating a symlink does not create its parent folders, so the skill folder has to exist first.
  fs::create_directories(skills);
  fs::create_directory_symlink(f.home / "shared/linked", skills / "linked");
  // Nothing ever creates home/gone. A symlink may be made without its target, which is how it
  // dangles from the start.
  fs::create_symlink(f.home / "gone", skills / "missing");
  write_file(skills / "notes.md", "not a skill");
  InspectedProject p = f.inspect();

  EXPECT_EQ(item_ids(p), (std::vector<std::string>{"project:app|.claude/skills/linked",
                                                   "project:app|.claude/skills/missing"}));
  EXPECT_EQ(p.project.items[0].link_target, (f.home / "shared/linked").string());
  // The description is read through the link, from the SKILL.md in the shared folder.
  EXPECT_EQ(p.project.items[0].description, "Does linked");
  const Item& missing = p.project.items[1];
  EXPECT_EQ(missing.link_target, (f.home / "gone").string());
  // The finding about the entry itself comes before the two about its folder.
  EXPECT_EQ(missing.finding_ids,
            (std::vector<std::string>{"project:app|brokenLink|.claude/skills/missing",
                                      "project:app|projectSkills|.claude/skills",
                                      "project:app|blindSpot|.claude/skills"}));

  const Finding* broken = find_finding(p, "project:app|brokenLink|.claude/skills/missing");
  ASSERT_NE(broken, nullptr);
  EXPECT_EQ(broken->severity, Severity::Error);
  // Unlike a changed folder, a broken link cannot be marked as checked; it goes away only when the
  // link is repaired or deleted.
  EXPECT_FALSE(broken->validatable);
  EXPECT_EQ(broken->title, "Broken link in app: .claude/skills/missing");
  EXPECT_EQ(broken->detail, ".claude/skills/missing is a link to " + (f.home / "gone").string() +
                                ", which does not exist. Claude Code and OMP cannot load it. Fix "
                                "or delete the link.");
  // The count of 2 includes the dangling link but not notes.md.
  EXPECT_EQ(find_finding(p, "project:app|projectSkills|.claude/skills")->title,
            "2 project skills in app/.claude/skills");
  // The bullet and the newline are part of the search, so it matches the full line and would miss
  // a longer host list such as "Codex and OMP".
  EXPECT_NE(find_finding(p, "project:app|blindSpot|.claude/skills")
                ->detail.find("\u2022 missing: not visible to Codex\n"),
            std::string::npos);
}

// The folder's fingerprint walks it: folders and files by name in byte
// order, build output and dependencies left out (but not a folder named
// Target), and a named pipe entered by its name alone, never opened.
TEST(ProjectSkills, FolderFingerprintFollowsTheHashLayout) {
  ProjectFixture f;
  const fs::path skills = f.app / ".claude/skills";
  write_file(skills / "review/SKILL.md", "x");
  write_file(skills / "review/Target/a", "1");
  // Only the case of the first letter differs from the folder above; this one is left out of the
  // hash, that one is kept. It needs a file system that tells the two apart.
  write_file(skills / "review/target/b", "2");
  write_file(skills / "review/node_modules/c", "3");
  // Opening a pipe for reading blocks until a writer appears, and there is none, so a scan that
  // opened it would hang here.
  ASSERT_EQ(::mkfifo((skills / "review/pipe").c_str(), 0600), 0);
  InspectedProject p = f.inspect();

  const Finding* finding = find_finding(p, "project:app|projectSkills|.claude/skills");
  ASSERT_NE(finding, nullptr);
  // A folder adds "D" and its path, a file "F", its path and its content, the pipe "F" and its
  // path with no content. Byte order puts capitals first, so SKILL.md and Target come before pipe.
  // Paths are relative to the project, which keeps the temporary directory out of the hash.
  const std::string expected = LayoutHash()
                                   .field("D")
                                   .field(".claude/skills")
                                   .field("D")
                                   .field(".claude/skills/review")
                                   .field("F")
                                   .field(".claude/skills/review/SKILL.md")
                                   .field("x")
                                   .field("D")
                                   .field(".claude/skills/review/Target")
                                   .field("F")
                                   .field(".claude/skills/review/Target/a")
                                   .field("1")
                                   .field("F")
                                   .field(".claude/skills/review/pipe")
                                   .hex();
  EXPECT_EQ(finding->hash, expected);

  // Only what the hash covers changes it.
  write_file(skills / "review/node_modules/c", "changed");
  // Each inspect() scans the disk again, while finding still refers to the first result in p,
  // which must therefore stay alive.
  EXPECT_EQ(find_finding(f.inspect(), finding->id)->hash, expected);
  write_file(skills / "review/Target/a", "changed");
  EXPECT_NE(find_finding(f.inspect(), finding->id)->hash, expected);
}

TEST(ProjectSubagents, EachFolderKeepsItsOwnKindOfEntry) {
  ProjectFixture f;
  // The capital extension checks that .MD counts as Markdown. The id keeps the file name as it is,
  // while the name drops the extension.
  write_file(f.app / ".claude/agents/Reviewer.MD", "---\ndescription: Reviews\n---\n");
  write_file(f.app / ".claude/agents/notes.txt", "no");
  write_file(f.app / ".codex/agents/fixer.toml", "description = \"Fixes\"\n");
  // Codex agents are TOML files, so a Markdown file in their folder is ignored, as is the text
  // file in Claude Code's folder.
  write_file(f.app / ".codex/agents/fixer.md", "no");
  // In .omp/agents even an empty folder counts as an entry.
  fs::create_directories(f.app / ".omp/agents/planner");
  InspectedProject p = f.inspect();

  EXPECT_EQ(item_ids(p), (std::vector<std::string>{"project:app|.claude/agents/Reviewer.MD",
                                                   "project:app|.codex/agents/fixer.toml",
                                                   "project:app|.omp/agents/planner"}));
  EXPECT_EQ(p.project.items[0].name, "Reviewer");
  EXPECT_EQ(p.project.items[0].kind, ItemKind::Subagent);
  EXPECT_EQ(p.project.items[0].description, "Reviews");
  EXPECT_EQ(p.project.items[1].description, "Fixes");
  EXPECT_EQ(p.project.items[1].visible_to, std::vector<Host>{Host::Codex});
  EXPECT_EQ(p.project.items[2].name, "planner");
  EXPECT_EQ(p.project.items[2].visible_to, std::vector<Host>{Host::Omp});

  // The complete list shows that subagents get no blindSpot findings, although each one is visible
  // to a single host.
  EXPECT_EQ(finding_ids(p), (std::vector<std::string>{"project:app|projectSubagents|.claude/agents",
                                                      "project:app|projectSubagents|.codex/agents",
                                                      "project:app|projectSubagents|.omp/agents"}));
  const Finding* claude = find_finding(p, "project:app|projectSubagents|.claude/agents");
  EXPECT_EQ(claude->title, "1 project subagent in app/.claude/agents");
  EXPECT_EQ(claude->detail,
            "Claude Code can delegate to these subagents inside app: Reviewer. Validate them once "
            "checked; Velorin flags the folder again when anything in it changes.");
}

TEST(ProjectEntries, NamesOfGlobalSkillsAndSubagentsClash) {
  ProjectFixture f;
  // These names stand for what is installed globally and have to be set before inspect() runs.
  f.global_skills = {"review"};
  f.global_subagents = {"fixer"};
  make_skill(f.app / ".claude/skills", "review");
  make_skill(f.app / ".claude/skills", "other");
  make_skill(f.app / ".agents/skills", "review");
  // The clash rests on the file name alone, so an empty file is enough.
  write_file(f.app / ".codex/agents/fixer.toml", "");
  InspectedProject p = f.inspect();

  const Finding* skill = find_finding(p, "project:app|nameClash|.claude/skills/review");
  ASSERT_NE(skill, nullptr);
  EXPECT_EQ(skill->severity, Severity::Warning);
  EXPECT_EQ(skill->title, "app skill 'review' has the same name as a global skill");
  EXPECT_EQ(skill->detail,
            "In app, agents see two skills called 'review': the global one and "
            ".claude/skills/review. Which one wins depends on the host. Rename one of them if they "
            "differ, or delete the project copy if it is the same.");
  // Each project copy of the name gets its own finding, keyed by its path.
  ASSERT_NE(find_finding(p, "project:app|nameClash|.agents/skills/review"), nullptr);
  EXPECT_EQ(find_finding(p, "project:app|nameClash|.claude/skills/other"), nullptr);
  // Linked to the clashing skill's item only.
  EXPECT_EQ(find_item(p, "project:app|.claude/skills/other")->finding_ids,
            (std::vector<std::string>{"project:app|projectSkills|.claude/skills",
                                      "project:app|blindSpot|.claude/skills"}));
  // For a skill the clash comes after the folder findings; for the subagent below it comes before
  // them.
  EXPECT_EQ(find_item(p, "project:app|.claude/skills/review")->finding_ids.back(), skill->id);

  const Finding* subagent = find_finding(p, "project:app|nameClash|.codex/agents/fixer.toml");
  ASSERT_NE(subagent, nullptr);
  EXPECT_EQ(subagent->title, "app subagent 'fixer' has the same name as a global subagent");
  EXPECT_EQ(find_item(p, "project:app|.codex/agents/fixer.toml")->finding_ids,
            (std::vector<std::string>{"project:app|nameClash|.codex/agents/fixer.toml",
                                      "project:app|projectSubagents|.codex/agents"}));
}

// No filter by file type applies here: a script, a shell file and an empty folder all become
// items.
TEST(ProjectOmpFolders, EveryEntryIsCodeOmpLoads) {
  ProjectFixture f;
  write_file(f.app / ".omp/extensions/status.ts", "export {}");
  fs::create_directories(f.app / ".omp/extensions/tools");
  write_file(f.app / ".omp/hooks/pre.sh", "#!/bin/sh\n");
  InspectedProject p = f.inspect();

  EXPECT_EQ(item_ids(p), (std::vector<std::string>{"project:app|.omp/extensions/status.ts",
                                                   "project:app|.omp/extensions/tools",
                                                   "project:app|.omp/hooks/pre.sh"}));
  EXPECT_EQ(p.project.items[0].kind, ItemKind::Extension);
  EXPECT_EQ(p.project.items[2].kind, ItemKind::Hook);
  // Extensions and hooks share the projectHooks category; the folder in the id and the wording of
  // the title tell them apart.
  const Finding* extensions = find_finding(p, "project:app|projectHooks|.omp/extensions");
  ASSERT_NE(extensions, nullptr);
  EXPECT_EQ(extensions->severity, Severity::Warning);
  EXPECT_EQ(extensions->title, "OMP extensions in app: status.ts, tools");
  EXPECT_EQ(extensions->detail,
            "OMP loads the code in .omp/extensions when working in this project. It can run "
            "anything and change how the agent behaves, so check it. Velorin flags the folder "
            "again when anything in it changes.");
  EXPECT_EQ(find_finding(p, "project:app|projectHooks|.omp/hooks")->title,
            "OMP hooks in app: pre.sh");
}

TEST(ProjectEntries, EmptyOrMissingFoldersGiveNothing) {
  ProjectFixture f;
  // These folders exist but are empty, while others such as .codex/skills are missing altogether;
  // both must stay silent.
  for (const char* folder :
       {".claude/skills", ".agents/skills", ".claude/agents", ".omp/extensions"}) {
    fs::create_directories(f.app / folder);
  }
  // A name starting with a dot is no entry, so the hooks folder counts as empty.
  write_file(f.app / ".omp/hooks/.hidden", "");
  InspectedProject p = f.inspect();
  EXPECT_TRUE(p.project.items.empty());
  EXPECT_TRUE(p.findings.empty());
}

}  // namespace
}  // namespace velorin
