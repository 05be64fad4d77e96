#include "scan/hosts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "records/finding.h"
#include "scan/host_test_support.h"
#include "support/oversized_files.h"
#include "support/temp_dir.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::find;
using testing::find_item;
using testing::hash_of;
using testing::HostHome;
using testing::OversizedFile;
using testing::peak_memory_kib;
using testing::test_owners;
using testing::write_file;

class HostsTest : public testing::HostHome {};

TEST_F(HostsTest, MachineWithoutAgentsGivesThreeMissingHostsAndStillListsSharedSkills) {
  fs::create_directories(home / ".agents/skills/helper");
  // The only registered Codex home does not exist: still listed as a home.
  const fs::path other = home / "work/codex-home";
  HostInspection inspection = inspect_hosts(home, {other}, test_owners());

  const auto& findings = inspection.findings.findings();
  ASSERT_EQ(findings.size(), 4u);
  EXPECT_EQ(findings[0].id, "global:claude|hostMissing|.claude");
  EXPECT_EQ(findings[1].id, "global:omp|hostMissing|.omp");
  EXPECT_EQ(findings[2].id, "global:codex|hostMissing|.codex");
  EXPECT_EQ(findings[2].title, "Codex is not set up on this machine");
  EXPECT_EQ(findings[2].detail,
            "There is no ~/.codex folder, so Codex has never run here or its settings were "
            "removed. Velorin has nothing to check for it on this machine. Validate this if that "
            "is expected.");
  EXPECT_EQ(findings[2].severity, Severity::Info);

  // The shared skills folder belongs to no single agent.
  EXPECT_EQ(findings[3].id, "global|foreignEntry|.agents/skills/helper");
  EXPECT_EQ(findings[3].title, "Skill 'helper' in ~/.agents/skills is not from Velorin");
  EXPECT_TRUE(findings[3].detail.starts_with(
      "Codex and OMP load it in every session, next to the Velorin foundations. It comes from "
      "an unknown source. Validate"))
      << findings[3].detail;
  ASSERT_EQ(inspection.items.size(), 1u);
  EXPECT_EQ(inspection.items[0].visible_to, (std::vector<Host>{Host::Codex, Host::Omp}));
  EXPECT_EQ(inspection.items[0].finding_ids, std::vector<std::string>{findings[3].id});

  EXPECT_FALSE(inspection.hosts[0].installed);
  EXPECT_EQ(inspection.hosts[0].homes, std::vector<std::string>{(home / ".claude").string()});
  EXPECT_FALSE(inspection.hosts[1].installed);
  EXPECT_EQ(inspection.hosts[1].homes, std::vector<std::string>{other.string()});
  EXPECT_EQ(inspection.hosts[2].homes, std::vector<std::string>{(home / ".omp/agent").string()});
}

// A block holding no line of text (blank lines, comments, bare "#") is
// described by its lines and file alone.
TEST_F(HostsTest, ABlockWithoutTextIsDescribedWithoutAColon) {
  write_file(home / ".claude/CLAUDE.md",
             "<!-- BEGIN VELORIN MANAGED INSTRUCTIONS -->\n"  // 1
             "\n"
             "<!-- END VELORIN MANAGED INSTRUCTIONS -->\n"
             "<!-- acme:rules:start -->\n"  // 4
             "##\n"
             "<!-- a note -->\n"
             "<!-- acme:rules:end -->\n");  // 7
  HostInspection inspection = inspect_hosts(home, {}, test_owners());
  std::vector<std::string> descriptions;
  for (const Item& item : inspection.items) {
    if (item.kind == ItemKind::InstructionBlock)
      descriptions.push_back(item.description.value_or("(none)"));
  }
  EXPECT_EQ(descriptions,
            (std::vector<std::string>{"Lines 1–3 of CLAUDE.md", "Lines 4–7 of CLAUDE.md"}));
}

TEST_F(HostsTest, PersonalInstructionsGiveOneItemPerBlock) {
  const fs::path file = home / ".claude/CLAUDE.md";
  write_file(file,
             "<!-- BEGIN VELORIN MANAGED INSTRUCTIONS -->\n"  // 1
             "# Velorin foundations\n"
             "<!-- END VELORIN MANAGED INSTRUCTIONS -->\n"
             "\n"
             "<!-- acme:rules:start -->\n"  // 5
             "# Review rules\n"
             "Always review.\n"
             "<!-- acme:rules:end -->\n"  // 8
             "\n\n\n"
             "Stray words\n"  // 12
             "\n"
             "more stray\n");  // 14
  HostInspection inspection = inspect_hosts(home, {}, test_owners());

  std::vector<const Item*> blocks;
  for (const Item& item : inspection.items) {
    if (item.kind == ItemKind::InstructionBlock) blocks.push_back(&item);
  }
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0]->id, "global|.claude/CLAUDE.md#velorin");
  EXPECT_EQ(blocks[0]->name, "Velorin instructions");
  EXPECT_EQ(blocks[0]->owner, Owner::Velorin);
  EXPECT_EQ(blocks[0]->description, "Lines 1–3 of CLAUDE.md: Velorin foundations");
  EXPECT_FALSE(blocks[0]->removal.has_value());
  EXPECT_TRUE(blocks[0]->finding_ids.empty());

  const Removal block_removal = Removal::block(file.string(), "acme", "rules");
  EXPECT_EQ(blocks[1]->id, "global|.claude/CLAUDE.md#acme:rules");
  EXPECT_EQ(blocks[1]->name, "acme's 'rules' section");
  EXPECT_EQ(blocks[1]->owner, Owner::ThirdParty);
  EXPECT_EQ(blocks[1]->owner_label, "acme");
  EXPECT_EQ(blocks[1]->description, "Lines 5–8 of CLAUDE.md: Review rules");
  EXPECT_EQ(blocks[1]->removal, block_removal);

  EXPECT_EQ(blocks[2]->id, "global|.claude/CLAUDE.md#unknown:12");
  EXPECT_EQ(blocks[2]->name, "Unknown text (lines 12–14)");
  EXPECT_EQ(blocks[2]->owner, Owner::Unknown);
  EXPECT_EQ(blocks[2]->description, "Lines 12–14 of CLAUDE.md: Stray words");
  EXPECT_FALSE(blocks[2]->removal.has_value());

  const Finding* section =
      find(inspection, "global:claude|foreignBlock|.claude/CLAUDE.md#acme:rules");
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(section->title, "acme adds instructions to Claude Code's personal file");
  EXPECT_EQ(section->detail,
            "The 'rules' section (lines 5–8) in ~/.claude/CLAUDE.md was written by acme, not by "
            "Velorin. Claude Code loads it in every session, next to the Velorin foundations. "
            "Validate it if you want it there; otherwise remove the section (and stop acme from "
            "writing it back).");
  EXPECT_EQ(section->removal, block_removal);
  EXPECT_EQ(section->hash, hash_of({text_input("acme:rules", "# Review rules\nAlways review.")}));
  EXPECT_EQ(blocks[1]->finding_ids, std::vector<std::string>{section->id});

  const Finding* unknown =
      find(inspection, "global:claude|unknownContent|.claude/CLAUDE.md#unknown");
  ASSERT_NE(unknown, nullptr);
  EXPECT_NE(unknown->detail.find("(lines 12–14)"), std::string::npos) << unknown->detail;
  EXPECT_FALSE(unknown->removal.has_value());
  EXPECT_EQ(blocks[2]->finding_ids, std::vector<std::string>{unknown->id});
}

TEST_F(HostsTest, OpenSectionOffersNoRemovalAndSaysItRunsToTheEnd) {
  write_file(home / ".claude/CLAUDE.md", "<!-- acme:rules:start -->\nkeep going\n");
  HostInspection inspection = inspect_hosts(home, {}, test_owners());
  const Finding* section =
      find(inspection, "global:claude|foreignBlock|.claude/CLAUDE.md#acme:rules");
  ASSERT_NE(section, nullptr);
  EXPECT_NE(section->detail.find("Velorin foundations. Its end marker is missing, so it runs to "
                                 "the end of the file. Validate"),
            std::string::npos)
      << section->detail;
  EXPECT_FALSE(section->removal.has_value());
  const Item* item = find_item(inspection, "global|.claude/CLAUDE.md#acme:rules");
  ASSERT_NE(item, nullptr);
  EXPECT_FALSE(item->removal.has_value());
}

TEST_F(HostsTest, UnknownRunsShareOneFindingWhoseHashKeepsThemApart) {
  write_file(home / ".codex/AGENTS.md",
             "\nfirst  \n<!-- BEGIN VELORIN MANAGED INSTRUCTIONS -->\nv\n"
             "<!-- END VELORIN MANAGED INSTRUCTIONS -->\n\n\n\n  second\nthird\n");
  HostInspection inspection = inspect_hosts(home, {home / ".codex"}, test_owners());
  const Finding* unknown = find(inspection, "global:codex|unknownContent|.codex/AGENTS.md#unknown");
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(unknown->title, "Unknown text in Codex's personal instructions");
  EXPECT_NE(unknown->detail.find("(line 2 and lines 9–10)"), std::string::npos) << unknown->detail;
  // Each run trimmed, joined by a separator that no single run can imitate.
  EXPECT_EQ(unknown->hash,
            hash_of({text_input("unknown", std::string("first\n\0\nsecond\nthird", 20))}));
  for (const char* id :
       {"global|.codex/AGENTS.md#unknown:2", "global|.codex/AGENTS.md#unknown:9"}) {
    const Item* item = find_item(inspection, id);
    ASSERT_NE(item, nullptr) << id;
    EXPECT_EQ(item->finding_ids, std::vector<std::string>{unknown->id});
  }
}

TEST_F(HostsTest, BlankInstructionFileGivesNothing) {
  write_file(home / ".claude/CLAUDE.md", "\n  \n\t\n");
  HostInspection inspection = inspect_hosts(home, {}, test_owners());
  EXPECT_TRUE(inspection.items.empty());
  EXPECT_EQ(find(inspection, "global:claude|unknownContent|.claude/CLAUDE.md#unknown"), nullptr);
}

TEST_F(HostsTest, UnreadableInstructionFileIsAScanErrorAndTheWalkGoesOn) {
  fs::create_directories(home / ".claude/CLAUDE.md");
  fs::create_directories(home / ".claude/skills/review");
  HostInspection inspection = inspect_hosts(home, {}, test_owners());
  const Finding* error = find(inspection, "global:claude|scanError|.claude/CLAUDE.md");
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->title, "Could not read a personal instruction file");
  EXPECT_NE(error->detail.find("Is a directory (os error 21)"), std::string::npos) << error->detail;
  EXPECT_NE(find_item(inspection, "global|.claude/skills/review"), nullptr);
}

TEST_F(HostsTest, EntryFoldersKeepTheirKindOfEntry) {
  fs::create_directories(home / ".claude/skills/velorin-review");  // Velorin's own
  fs::create_directories(home / ".claude/skills/lint");
  write_file(home / ".claude/skills/notes.txt", "a plain file is no skill");
  fs::create_symlink(home / "gone", home / ".claude/skills/dangling");
  write_file(home / ".claude/agents/reviewer.md", "---\ndescription: Reviews\n---\n");
  write_file(home / ".claude/agents/LOUD.MD", "x");
  write_file(home / ".claude/agents/other.toml", "x");
  HostInspection inspection = inspect_hosts(home, {}, test_owners());

  const Item* own = find_item(inspection, "global|.claude/skills/velorin-review");
  ASSERT_NE(own, nullptr);
  EXPECT_FALSE(own->removal.has_value());
  EXPECT_TRUE(own->finding_ids.empty());
  EXPECT_EQ(find_item(inspection, "global|.claude/skills/notes.txt"), nullptr);

  const Item* dangling = find_item(inspection, "global|.claude/skills/dangling");
  ASSERT_NE(dangling, nullptr);
  const Removal trash = Removal::trash((home / ".claude/skills/dangling").string());
  EXPECT_EQ(dangling->removal, trash);
  const Finding* broken = find(inspection, "global:claude|brokenLink|.claude/skills/dangling");
  ASSERT_NE(broken, nullptr);
  EXPECT_EQ(broken->title, "Broken link: ~/.claude/skills/dangling points to a missing target");
  EXPECT_EQ(broken->detail, "This skill is a link to " + (home / "gone").string() +
                                ", which does not exist. Claude Code cannot load it. If it is a "
                                "Velorin entry, run the Velorin sync; otherwise delete the link.");
  EXPECT_EQ(broken->removal, trash);
  EXPECT_EQ(broken->severity, Severity::Error);

  const Item* lint = find_item(inspection, "global|.claude/skills/lint");
  ASSERT_NE(lint, nullptr);
  EXPECT_EQ(lint->removal, Removal::trash((home / ".claude/skills/lint").string()));
  EXPECT_NE(find(inspection, "global:claude|foreignEntry|.claude/skills/lint"), nullptr);

  const Item* reviewer = find_item(inspection, "global|.claude/agents/reviewer.md");
  ASSERT_NE(reviewer, nullptr);
  EXPECT_EQ(reviewer->name, "reviewer");
  EXPECT_EQ(reviewer->description, "Reviews");
  EXPECT_NE(find_item(inspection, "global|.claude/agents/LOUD.MD"), nullptr);
  EXPECT_EQ(find_item(inspection, "global|.claude/agents/other.toml"), nullptr);
}

TEST_F(HostsTest, DeprecatedCodexSkillsFolderSaysSo) {
  fs::create_directories(home / ".codex/skills/old");
  HostInspection inspection = inspect_hosts(home, {home / ".codex"}, test_owners());
  const Finding* entry = find(inspection, "global:codex|foreignEntry|.codex/skills/old");
  ASSERT_NE(entry, nullptr);
  EXPECT_NE(entry->detail.find("It comes from an unknown source. This is the deprecated Codex "
                               "skills folder; personal skills belong in ~/.agents/skills. "
                               "Validate"),
            std::string::npos)
      << entry->detail;
}

// Codex knows a subagent by the `name` inside it: two files of one name
// show as two subagents of that name, which is the clash Codex warns of.
TEST_F(HostsTest, ACodexSubagentIsNamedByTheNameInsideIt) {
  write_file(home / ".codex/agents/user-helper.toml", "name = \"user-helper\"\n");
  write_file(home / ".codex/agents/dup-of-user.toml", "name = \"user-helper\"\n");
  write_file(home / ".codex/agents/plain.toml", "description = \"no name\"\n");
  write_file(home / ".codex/agents/broken.toml", "name = [\n");
  HostInspection inspection = inspect_hosts(home, {home / ".codex"}, test_owners());
  struct Case {
    const char* id;
    const char* name;
  };
  for (const Case& c : {Case{"global|.codex/agents/user-helper.toml", "user-helper"},
                        Case{"global|.codex/agents/dup-of-user.toml", "user-helper"},
                        Case{"global|.codex/agents/plain.toml", "plain"},
                        Case{"global|.codex/agents/broken.toml", "broken"}}) {
    const Item* item = find_item(inspection, c.id);
    ASSERT_NE(item, nullptr) << c.id;
    EXPECT_EQ(item->name, c.name) << c.id;
  }
  const Finding* entry =
      find(inspection, "global:codex|foreignEntry|.codex/agents/dup-of-user.toml");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->title, "Subagent 'user-helper' in ~/.codex/agents is not from Velorin");
}

TEST_F(HostsTest, KeepFolderEntryByKindAndAgent) {
  fs::create_directories(home / "d/folder");
  write_file(home / "d/file.md", "x");
  fs::create_symlink(home / "d/folder", home / "d/folder-link");
  fs::create_symlink(home / "d/file.md", home / "d/file-link");
  fs::create_symlink(home / "d/none", home / "d/broken");
  auto entry = [&](std::string name) {
    FolderEntry e{name, home / "d" / name, std::nullopt};
    if (auto link = inspect_link(e.path); link && *link) e.link = **link;
    return e;
  };
  struct Case {
    ItemKind kind;
    std::vector<Host> visible;
    std::string name;
    bool kept;
  };
  const Case cases[] = {
      {ItemKind::Skill, {Host::Claude}, "folder", true},
      {ItemKind::Skill, {Host::Claude}, "folder-link", true},
      {ItemKind::Skill, {Host::Claude}, "broken", true},
      {ItemKind::Skill, {Host::Claude}, "file.md", false},
      {ItemKind::Skill, {Host::Claude}, "file-link", false},
      {ItemKind::Subagent, {Host::Claude}, "file.md", true},
      {ItemKind::Subagent, {Host::Codex}, "file.md", false},
      {ItemKind::Subagent, {Host::Omp}, "file-link", true},
      {ItemKind::Subagent, {Host::Codex, Host::Omp}, "folder", true},
      {ItemKind::Extension, {Host::Omp}, "file-link", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keep_folder_entry(c.kind, c.visible, entry(c.name)), c.kept)
        << json::enum_name(c.kind) << " " << c.name;
  }
}

TEST_F(HostsTest, AnEndlessInstructionFileIsAScanErrorAtOnceWithLittleMemory) {
  for (const testing::OversizedFile& file : testing::kOversizedFiles) {
    SCOPED_TRACE(file.what);
    fs::remove_all(home / ".codex");
    file.make(home / ".codex/AGENTS.md");
    const long peak = testing::peak_memory_kib();
    HostInspection inspection = inspect_hosts(home, {home / ".codex"}, test_owners());
    EXPECT_LT(testing::peak_memory_kib() - peak, testing::kSmallMemoryKib);
    const Finding* error = find(inspection, "global:codex|scanError|.codex/AGENTS.md");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->title, "Could not read a personal instruction file");
    EXPECT_NE(error->detail.find(file.reason), std::string::npos) << error->detail;
  }
}

}  // namespace
}  // namespace velorin
