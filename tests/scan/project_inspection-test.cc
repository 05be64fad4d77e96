/*
 * Runs the inspection of a single project and checks what it reports: instruction files and who
 * reads them, the devices line, how CLAUDE.md relates to AGENTS.md, leftovers of other tools,
 * version, git state and oversized files. Most tests write files into a ProjectHome, call its
 * inspect(), and look findings up by id. Version and devices parsing are also called directly with
 * tables of cases. A recurring rule is that one unreadable file becomes a scanError finding, or is
 * skipped when only a version was wanted, while the rest of the inspection goes on.
 */
#include "scan/project_inspection.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/toml.h"
#include "git/git_fixture.h"
#include "support/oversized_files.h"
#include "support/temp_dir.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// A home folder holding the project ~/code/app, inspected without git.
struct ProjectHome {
  // Members are initialized in the order they are declared: home is built from dir and app from
  // home, so this order must stay.
  TempDir dir;
  fs::path home = dir / "home";
  fs::path app = home / "code/app";

  ProjectHome() { fs::create_directories(app); }

  // Without arguments the project is a plain folder and no git program is given, so the tests that
  // use the defaults do not depend on git.
  InspectedProject inspect(ProjectKind kind = ProjectKind::Folder,
                           std::optional<fs::path> git = std::nullopt) {
    // inputs keeps only a pointer to the classifier, so the classifier has to live until
    // inspect_project returns.
    Classifier classifier = new_classifier(home, home / "velorin", {app});
    ProjectScanInputs inputs;
    inputs.home = home;
    inputs.classification = &classifier;
    inputs.git = std::move(git);
    ProjectCandidate candidate{"app", "app", app, home / "code", std::nullopt, kind};
    return inspect_project(candidate, inputs);
  }
};

// Returns a pointer into p, or null when no finding has the id. Keep the project in a local
// variable while using the result; the pointer dangles once p is gone.
const Finding* find(const InspectedProject& p, const std::string& id) {
  for (const Finding& f : p.findings.findings()) {
    if (f.id == id) return &f;
  }
  return nullptr;
}

// Keeps the order of the findings, so comparing the result pins their order too.
std::vector<std::string> ids(const InspectedProject& p) {
  std::vector<std::string> out;
  for (const Finding& f : p.findings.findings()) out.push_back(f.id);
  return out;
}

TEST(InspectProject, InstructionFilesBecomeItemsWithTheirReaders) {
  ProjectHome h;
  write_file(h.app / "AGENTS.md", "# Shared rules\nDevices: Mac mini\n");
  write_file(h.app / ".claude/CLAUDE.md", "@../AGENTS.md\n");
  // The comment line is passed over when the description is chosen, which leaves "No force
  // pushes".
  write_file(h.app / ".omp/RULES.md", "<!-- x -->\nNo force pushes\n");
  InspectedProject p = h.inspect();

  // Stops the test here on a wrong count, before the items are indexed.
  ASSERT_EQ(p.project.items.size(), 3u);
  const Item& agents = p.project.items[0];
  EXPECT_EQ(agents.id, "project:app|AGENTS.md");
  EXPECT_EQ(agents.kind, ItemKind::Instructions);
  EXPECT_EQ(agents.owner, Owner::Project);
  // The heading gives the description without its "#".
  EXPECT_EQ(agents.description, "Shared rules");
  // .claude/CLAUDE.md is in Claude Code's chain, so AGENTS.md is not.
  EXPECT_EQ(agents.visible_to, (std::vector<Host>{Host::Codex, Host::Omp}));
  EXPECT_EQ(agents.finding_ids,
            (std::vector<std::string>{"project:app|projectInstructions|AGENTS.md"}));
  EXPECT_EQ(p.project.items[1].name, ".claude/CLAUDE.md");
  EXPECT_EQ(p.project.items[1].visible_to, (std::vector<Host>{Host::Claude}));
  EXPECT_EQ(p.project.items[2].kind, ItemKind::Rule);
  EXPECT_EQ(p.project.items[2].description, "No force pushes");

  const Finding* plural = find(p, "project:app|projectInstructions|AGENTS.md");
  ASSERT_NE(plural, nullptr);
  EXPECT_EQ(plural->title, "AGENTS.md overrides the global foundations in app");
  // Two readers take the verb "load"; the single reader of .claude/CLAUDE.md below takes "loads".
  // Only the start of the text is checked, and the rest is printed on failure.
  EXPECT_TRUE(plural->detail.starts_with("Codex and OMP load AGENTS.md when working in app. "))
      << plural->detail;
  const Finding* single = find(p, "project:app|projectInstructions|.claude/CLAUDE.md");
  ASSERT_NE(single, nullptr);
  EXPECT_TRUE(
      single->detail.starts_with("Claude Code loads .claude/CLAUDE.md when working in app. "))
      << single->detail;
  EXPECT_EQ(p.project.devices, "Mac mini");
  // The project lists every finding by id, in the same order as the findings themselves.
  EXPECT_EQ(p.project.finding_ids, ids(p));
}

TEST(InspectProject, AgentsAloneIsReadByAllThreeAndNeedsNoClaudeCheck) {
  ProjectHome h;
  // With no devices line in the text, a missingDevices finding joins the usual one.
  write_file(h.app / "AGENTS.md", "Rules\n");
  InspectedProject p = h.inspect();
  ASSERT_EQ(p.project.items.size(), 1u);
  EXPECT_EQ(p.project.items[0].visible_to,
            (std::vector<Host>{Host::Claude, Host::Codex, Host::Omp}));
  // The exact list also proves that no claudeShadowsAgents finding is made: with no CLAUDE.md
  // around, Claude Code reads AGENTS.md itself.
  EXPECT_EQ(ids(p), (std::vector<std::string>{"project:app|projectInstructions|AGENTS.md",
                                              "project:app|missingDevices|AGENTS.md"}));
  EXPECT_EQ(p.project.items[0].finding_ids, ids(p));
  EXPECT_EQ(p.project.devices, std::nullopt);
}

// The fingerprint of an instruction file's finding covers the file's
// bytes, computed here from the layout directly: the tag "F", the label and
// the content, each as a little-endian 64-bit length and its bytes.
TEST(InspectProject, InstructionFindingHashCoversTheFile) {
  ProjectHome h;
  const std::string content = "Devices: Pi\n";
  write_file(h.app / "AGENTS.md", content);
  InspectedProject p = h.inspect();
  const Finding* f = find(p, "project:app|projectInstructions|AGENTS.md");
  ASSERT_NE(f, nullptr);

  std::string bytes;
  // The lengths here are 1, 9 and 12, so the input starts with the byte 01, seven zero bytes and
  // "F". Because each length precedes its field, bytes cannot move from one field to the next
  // without changing the hash.
  for (std::string field : {std::string("F"), std::string("AGENTS.md"), content}) {
    // Writes the low byte first: shifting by 0, 8, 16 and so on takes the length apart from its
    // lowest byte up.
    for (int i = 0; i < 8; ++i)
      bytes.push_back(static_cast<char>((field.size() >> (8 * i)) & 0xff));
    bytes += field;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // EVP_Digest returns 1 on success and sets size to the digest's real length, 32 bytes for
  // SHA-256, which bounds the loop below.
  ASSERT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr), 1);
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    // The high half of each byte goes first, so 0xa3 becomes "a3".
    static const char* kHex = "0123456789abcdef";
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  EXPECT_EQ(f->hash, hex);
  EXPECT_EQ(f->paths, (std::vector<std::string>{(h.app / "AGENTS.md").string()}));
}

TEST(DevicesLine, Cases) {
  struct Case {
    const char* text;
    std::optional<std::string> devices;
  };
  // The label must start its line, apart from leading blanks, and its case matters. Following
  // lines are trimmed and joined with one space until a blank line, list item, quote or table row.
  // An empty first line still gets the joining space, hence " MacBook Pro". A second label
  // directly below is mere continuation text, and of two separate labels the first wins.
  const Case cases[] = {
      {"Devices: Mac mini\n", "Mac mini"},
      {"Devices: Mac mini\r\niPhone 15\n- notes\nlater\n", "Mac mini iPhone 15"},
      {"# T\n  Dispositivos: Mac\n", "Mac"},
      {"devices: Mac\n", std::nullopt},
      {"Devices:\nMacBook Pro\n", " MacBook Pro"},
      {"Devices: a\n  b  \n\nc\n", "a b"},
      {"Devices: a\n> quote\n", "a"},
      {"Devices: first\nDevices: second\n", "first Devices: second"},
      {"Intro\nDispositivos: uno\n| t |\nDevices: two\n", "uno"},
      {"Use Devices: here\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(devices_line(c.text), c.devices);
  }
}

// How Claude Code treats AGENTS.md, from what the CLAUDE.md files hold.
TEST(InspectProject, ClaudeCheckCases) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // relative to home
    Severity severity;
    // An empty title means that no finding is expected; the severity of such a case is not looked
    // at.
    std::string title;
  };
  const std::string only = "CLAUDE.md in app only imports AGENTS.md";
  const std::string extra = "CLAUDE.md in app imports AGENTS.md and adds Claude-only text";
  const std::string ignores = "Claude Code ignores AGENTS.md in app";
  // An import counts when its path, resolved from the folder of the file that holds it, reaches
  // the project's AGENTS.md. From app/.claude, "@AGENTS.md" means app/.claude/AGENTS.md and
  // misses, while "@../AGENTS.md" hits. Comments, blank lines and other imports are no extra text,
  // but a heading is. The chain takes in CLAUDE.md files from the project up to the home folder,
  // but not the one in ~/.claude.
  const std::vector<Case> cases = {
      {"import alone", {{"code/app/CLAUDE.md", "@AGENTS.md\n"}}, Severity::Info, only},
      {"import with a heading",
       {{"code/app/CLAUDE.md", "# Rules\n@AGENTS.md\n"}},
       Severity::Info,
       extra},
      {"a comment line is no text",
       {{"code/app/CLAUDE.md", "<!-- managed -->\n\n@AGENTS.md @notes.md\n"}},
       Severity::Info,
       only},
      {"import in lower case letters",
       {{"code/app/CLAUDE.md", "@agents.md\n"}},
       Severity::Info,
       only},
      {"no import", {{"code/app/CLAUDE.md", "Be nice\n"}}, Severity::Warning, ignores},
      {".claude/CLAUDE.md naming its own folder",
       {{"code/app/.claude/CLAUDE.md", "@AGENTS.md\n"}},
       Severity::Warning,
       ignores},
      {".claude/CLAUDE.md naming the parent",
       {{"code/app/.claude/CLAUDE.md", "@../AGENTS.md\n"}},
       Severity::Info,
       only},
      {"home-relative import",
       {{"code/app/CLAUDE.local.md", "@~/code/app/AGENTS.md\n"}},
       Severity::Info,
       only},
      {"the home CLAUDE.md joins the chain",
       {{"CLAUDE.md", "Global\n"}},
       Severity::Warning,
       ignores},
      {"a chain file above imports",
       {{"code/CLAUDE.md", "@app/AGENTS.md\nShared\n"}},
       Severity::Info,
       extra},
      {"the personal file is not in the chain",
       {{".claude/CLAUDE.md", "Personal\n"}},
       Severity::Info,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectHome h;
    // The devices line keeps a missingDevices finding out of the result.
    write_file(h.app / "AGENTS.md", "Devices: x\n");
    for (const auto& [rel, text] : c.files) write_file(h.home / rel, text);
    InspectedProject p = h.inspect();
    const Finding* f = find(p, "project:app|claudeShadowsAgents|AGENTS.md");
    // A case without a finding must leave the loop body here, before the ASSERT that requires one.
    if (c.title.empty()) {
      EXPECT_EQ(f, nullptr);
      continue;
    }
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->severity, c.severity);
    EXPECT_EQ(f->title, c.title);
    // AGENTS.md comes first, followed by one path per chain file. The sum works because every case
    // that gets this far lists only files that belong to the chain.
    ASSERT_EQ(f->paths.size(), 1 + c.files.size());
    EXPECT_EQ(f->paths[0], (h.app / "AGENTS.md").string());
  }
}

TEST(InspectProject, ClaudeCheckNamesTheFilesInItsDetail) {
  ProjectHome h;
  write_file(h.app / "AGENTS.md", "Devices: x\n");
  write_file(h.app / "CLAUDE.md", "Own rules\n");
  // This import is relative to the home folder. The project's own CLAUDE.md imports nothing, so
  // this one file is what lets Claude Code see the rules.
  write_file(h.home / "CLAUDE.md", "@code/app/AGENTS.md\nMine\n");
  InspectedProject p = h.inspect();
  const Finding* f = find(p, "project:app|claudeShadowsAgents|AGENTS.md");
  ASSERT_NE(f, nullptr);
  // A file inside the project is named by its relative path, one outside it by its full path.
  EXPECT_EQ(f->detail, "Claude Code sees the AGENTS.md rules, plus extra text in CLAUDE.md and " +
                           (h.home / "CLAUDE.md").string() +
                           " that Codex and OMP never see. Move shared rules into AGENTS.md.");
  // After AGENTS.md the chain is listed from the project outwards, so the home file comes last.
  EXPECT_EQ(f->paths, (std::vector<std::string>{(h.app / "AGENTS.md").string(),
                                                (h.app / "CLAUDE.md").string(),
                                                (h.home / "CLAUDE.md").string()}));
}

// A CLAUDE.md that links to AGENTS.md imports it without being read: the
// link's text would be the very rules, which hold no "@" import.
TEST(InspectProject, ClaudeLinkToAgentsCountsAsImport) {
  ProjectHome h;
  write_file(h.app / "AGENTS.md", "Devices: x\nRules\n");
  // The target is relative and resolves from the folder of the link, so it means app/AGENTS.md.
  fs::create_symlink("AGENTS.md", h.app / "CLAUDE.md");
  InspectedProject p = h.inspect();
  const Finding* f = find(p, "project:app|claudeShadowsAgents|AGENTS.md");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->title, "CLAUDE.md in app only imports AGENTS.md");
  const Item& claude = p.project.items[1];
  EXPECT_EQ(claude.name, "CLAUDE.md");
  // link_target holds the resolved path, not the text "AGENTS.md" stored in the link. canonical()
  // also resolves any links within the temporary directory's own path, which a plain h.app /
  // "AGENTS.md" would not.
  EXPECT_EQ(claude.link_target, fs::canonical(h.app / "AGENTS.md").string());
}

TEST(InspectProject, UnreadableInstructionFileIsAScanError) {
  ProjectHome h;
  fs::create_directories(h.app / "AGENTS.md");  // a folder where the file should be
  write_file(h.app / "CLAUDE.md", "x\n");
  InspectedProject p = h.inspect();
  const Finding* f = find(p, "project:app|scanError|AGENTS.md");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->title, "Could not read AGENTS.md in app");
  // On Linux, error 21 is EISDIR, which reading a directory as a file gives.
  EXPECT_NE(f->detail.find("os error 21"), std::string::npos) << f->detail;
  // The rest goes on: CLAUDE.md is an item, and no devices finding is made.
  ASSERT_EQ(p.project.items.size(), 1u);
  EXPECT_EQ(p.project.items[0].name, "CLAUDE.md");
  EXPECT_EQ(find(p, "project:app|missingDevices|AGENTS.md"), nullptr);
}

TEST(InspectProject, FilesOfOtherToolsAreOfferedForTheTrash) {
  ProjectHome h;
  write_file(h.app / ".cursorrules", "x");
  fs::create_directories(h.app / ".cursor");
  fs::create_symlink("gone", h.app / "GEMINI.md");  // a dangling link counts
  InspectedProject p = h.inspect();
  // The order is not that of the names in bytes, which would put the dot files before GEMINI.md.
  EXPECT_EQ(ids(p), (std::vector<std::string>{"project:app|foreignHarness|GEMINI.md",
                                              "project:app|foreignHarness|.cursor",
                                              "project:app|foreignHarness|.cursorrules"}));
  const Finding* f = find(p, "project:app|foreignHarness|.cursorrules");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->severity, Severity::Warning);
  EXPECT_EQ(f->title, "Cursor files in app: .cursorrules");
  ASSERT_TRUE(f->removal.has_value());
  // The removal carries the absolute path of the file, whereas the title shows the relative one.
  EXPECT_EQ(*f->removal, Removal::trash((h.app / ".cursorrules").string()));
  // Files of other tools show up as findings only and never become items.
  EXPECT_TRUE(p.project.items.empty());
}

TEST(ProjectVersionTest, FirstSourceThatGivesAVersionWins) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::optional<ProjectVersion> version;
  };
  // A source passes the turn to the next one when it is missing, does not parse, or holds an empty
  // version, a number or a path such as "../package.json". In the Godot file, blanks around the
  // line and doubled quotes are stripped, so ""0.9"" gives 0.9. Its first config/version line
  // decides even when empty, so the "1" on the next line is not used.
  const std::vector<Case> cases = {
      {"package.json",
       {{"package.json", R"({"version": "1.2.3"})"},
        {"Cargo.toml", "[package]\nversion = \"9\"\n"}},
       ProjectVersion{"1.2.3", "package.json"}},
      {"empty package version falls through",
       {{"package.json", R"({"version": ""})"}, {"Cargo.toml", "[package]\nversion = \"0.3.1\"\n"}},
       ProjectVersion{"0.3.1", "Cargo.toml"}},
      {"invalid package.json falls through",
       {{"package.json", "{ nope"}, {"Cargo.toml", "[workspace.package]\nversion = \"2.0.0\"\n"}},
       ProjectVersion{"2.0.0", "Cargo.toml"}},
      {"number version and broken Cargo.toml",
       {{"package.json", R"({"version": 3})"},
        {"Cargo.toml", "[package\n"},
        {"src-tauri/tauri.conf.json", R"({"version": "../package.json"})"},
        {"app/src-tauri/tauri.conf.json", R"({"version": "4.5.6"})"}},
       ProjectVersion{"4.5.6", "app/src-tauri/tauri.conf.json"}},
      {"tauri",
       {{"src-tauri/tauri.conf.json", R"({"version": "1.0"})"}},
       ProjectVersion{"1.0", "src-tauri/tauri.conf.json"}},
      {"godot",
       {{"project.godot",
         "[application]\nconfig/name=\"G\"\n  config/version=\"\"0.9\"\"  "
         "\nconfig/version=\"1\"\n"}},
       ProjectVersion{"0.9", "project.godot"}},
      {"godot first line empty",
       {{"project.godot", "config/version=\"\"\nconfig/version=\"1\"\n"}},
       std::nullopt},
      {"nothing", {{"README.md", "x"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const auto& [rel, text] : c.files) write_file(dir / rel, text);
    // Calls the version lookup directly, without a ProjectHome or an inspection around it.
    EXPECT_EQ(project_version(dir.path(), std::nullopt), c.version);
  }
}

class InspectProjectGit : public testing::GitFixture {};

// Only a repository or worktree has a git state and a version from its tag;
// a git state that cannot be read leaves both out and says why.
TEST_F(InspectProjectGit, StateAndTagOnlyForRepositories) {
  ProjectHome h;
  const fs::path repo = h.app;
  git(repo, {"init", "-q", "-b", "main"});
  commit(repo, "first");
  // There is no version file in this repository, so the tag is the only possible source. The
  // version keeps the tag's "v".
  git(repo, {"tag", "v1.4.0"});

  InspectedProject as_repo = h.inspect(ProjectKind::Repo, fs::path("git"));
  ASSERT_TRUE(as_repo.project.git.has_value());
  EXPECT_EQ(as_repo.project.git->branch, "main");
  EXPECT_EQ(as_repo.project.version, (ProjectVersion{"v1.4.0", "tag"}));

  // Same folder, same git program: only the kind differs, and it alone turns off both git state
  // and tag.
  InspectedProject as_folder = h.inspect(ProjectKind::Nested, fs::path("git"));
  EXPECT_FALSE(as_folder.project.git.has_value());
  EXPECT_FALSE(as_folder.project.version.has_value());

  // The .git folder has to go before a file can take its name. A .git file with a "gitdir:" line
  // is how a worktree points to its repository, and here it points nowhere.
  fs::remove_all(repo / ".git");
  write_file(repo / ".git", "gitdir: /nowhere\n");
  InspectedProject broken = h.inspect(ProjectKind::Worktree, fs::path("git"));
  EXPECT_FALSE(broken.project.git.has_value());
  EXPECT_FALSE(broken.project.version.has_value());
  const Finding* f = find(broken, "project:app|scanError|.git");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->title, "Could not read the git state");
  // The id names .git, but the path given is the project folder.
  EXPECT_EQ(f->paths, (std::vector<std::string>{repo.string()}));
}

TEST(InspectProject, AnEndlessInstructionFileIsAScanErrorAtOnceWithLittleMemory) {
  for (const testing::OversizedFile& file : testing::kOversizedFiles) {
    SCOPED_TRACE(file.what);
    ProjectHome h;
    // Only CLAUDE.md is oversized. The normal AGENTS.md beside it gives the inspection something
    // it can read.
    file.make(h.app / "CLAUDE.md");
    write_file(h.app / "AGENTS.md", "Devices: Pi\n");
    // A peak never falls, so the difference after the inspection shows how far that run pushed it
    // up. It has to be taken after the files are made.
    const long peak = testing::peak_memory_kib();
    InspectedProject p = h.inspect();
    EXPECT_LT(testing::peak_memory_kib() - peak, testing::kSmallMemoryKib);
    const Finding* f = find(p, "project:app|scanError|CLAUDE.md");
    // The leading "::" is needed: inside this namespace, plain "testing" means velorin::testing,
    // not GoogleTest.
    ASSERT_NE(f, nullptr) << ::testing::PrintToString(ids(p));
    EXPECT_EQ(f->title, "Could not read CLAUDE.md in app");
    EXPECT_NE(f->detail.find(file.reason), std::string::npos) << f->detail;
  }
}

// A cloned repository's files too large to read: a file the inspection
// reports on is a scan error naming it and its limit, read with little
// memory. A file looked at only for the version (a valid package.json of
// 17 MiB, a Cargo.toml of too many values) gives no version and nothing
// else, and the version comes from the next file that gives one. A file
// with a great many values beside its version is no problem: only the
// version is kept.
TEST(InspectProject, FilesTooLargeToReadAreScanErrorsButGiveNoVersionSilently) {
  ProjectHome h;
  write_file(h.app / "AGENTS.md", "Devices: Pi\n");
  testing::make_sparse_file(h.app / ".mcp.json");
  // The version stands at the very front, so a reader that kept what it found before reaching the
  // limit would wrongly report 9.9.9.
  std::string large = "{\"version\": \"9.9.9\", \"notes\": \"";
  // 17u << 20 is 17 MiB, just past the 16 MiB limit named in the error text below.
  large.append(17u << 20, 'x');
  write_file(h.app / "package.json", large + "\"}");
  std::string many = "[package]\nversion = \"1.0.0\"\nlist = [0";
  // The list starts with one 0 and gains as many more as the memory limit has room for, so it
  // always ends one value over, even if either constant changes.
  for (std::size_t n = 0; n < kParseMemoryLimit / kTomlValueCost; ++n) many += ",0";
  write_file(h.app / "Cargo.toml", many + "]\n");
  std::string zeros = "{\"list\": [0";
  // Two million more zeros take about 4 MB, well under the file limit. The version comes after
  // them, so the reader must get through the whole list to find it.
  for (int n = 0; n < 2'000'000; ++n) zeros += ",0";
  write_file(h.app / "src-tauri/tauri.conf.json", zeros + "], \"version\": \"2.0.0\"}");

  // Measured after the large strings are built, so their memory is already part of the starting
  // peak.
  const long peak = testing::peak_memory_kib();
  InspectedProject p = h.inspect();
  EXPECT_LT(testing::peak_memory_kib() - peak, testing::kSmallMemoryKib);

  // package.json and Cargo.toml come earlier but give nothing, which leaves the third source.
  EXPECT_EQ(p.project.version, (ProjectVersion{"2.0.0", "src-tauri/tauri.conf.json"}));
  std::vector<std::string> scan_errors = ids(p);
  // Drops every id that is not a scan error, so the comparison below proves that package.json and
  // Cargo.toml caused none.
  std::erase_if(scan_errors,
                [](const std::string& id) { return id.find("|scanError|") == std::string::npos; });
  EXPECT_EQ(scan_errors, (std::vector<std::string>{"project:app|scanError|.mcp.json"}));
  const Finding* f = find(p, "project:app|scanError|.mcp.json");
  ASSERT_NE(f, nullptr) << ::testing::PrintToString(ids(p));
  EXPECT_EQ(f->title, "Could not read .mcp.json in app");
  EXPECT_NE(f->detail.find("the file is larger than the limit of 16 MiB"), std::string::npos)
      << f->detail;
  EXPECT_NE(std::find(p.project.finding_ids.begin(), p.project.finding_ids.end(), f->id),
            p.project.finding_ids.end());
}

// Read ahead (a repository's version is read on the git pool), a version
// file too large to read gives no version and nothing else either.
TEST_F(InspectProjectGit, AVersionFileTooLargeToReadAheadGivesNoVersionSilently) {
  ProjectHome h;
  git(h.app, {"init", "-q", "-b", "main"});
  // The commit gets no tag, so the version has to come from a file.
  commit(h.app, "first");
  testing::make_sparse_file(h.app / "package.json");
  write_file(h.app / "Cargo.toml", "[package]\nversion = \"0.2.0\"\n");
  // Built by hand rather than through ProjectHome::inspect, because the same candidate has to go
  // to both the read-ahead and the inspection.
  const ProjectCandidate candidate{"app",           "app",        h.app,
                                   h.home / "code", std::nullopt, ProjectKind::Repo};
  // Has to run before the inspection, which takes the result over; after the std::move below,
  // ahead must not be used again.
  ProjectReadAhead ahead = read_project_ahead(candidate, fs::path("git"));

  Classifier classifier = new_classifier(h.home, h.home / "velorin", {h.app});
  ProjectScanInputs inputs;
  inputs.home = h.home;
  inputs.classification = &classifier;
  inputs.git = fs::path("git");
  InspectedProject p = inspect_project(candidate, inputs, std::move(ahead));
  EXPECT_EQ(p.project.version, (ProjectVersion{"0.2.0", "Cargo.toml"}));
  // Checks that the skipped file stays silent on this path too, as it does when the inspection
  // reads the version itself.
  EXPECT_EQ(find(p, "project:app|scanError|package.json"), nullptr)
      << ::testing::PrintToString(ids(p));
}

}  // namespace
}  // namespace velorin
