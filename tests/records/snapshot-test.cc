/*
 * Pins the JSON text of a scan snapshot, in a compact and an indented form, and the cleaning of
 * system names that go into it. One hand-built snapshot is encoded both ways and compared with
 * stored fixture files; the indented text stripped of its layout must also equal the compact text,
 * so both writers are held to the same content. A nearly empty snapshot is checked against text
 * spelled out in the test. A change of key, order or escaping in the writers shows up as a
 * mismatch in these texts.
 */
#include "records/snapshot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace velorin {
namespace {

// EXPECT is used because ASSERT cannot stand in a function that returns a value. A missing fixture
// is recorded as a failure under its name, and the read is still tried.
std::string read_fixture(const std::string& name) {
  std::filesystem::path path = std::filesystem::path(VELORIN_TEST_FIXTURES) / "records" / name;
  EXPECT_TRUE(std::filesystem::exists(path)) << name;
  return testing::read_file(path);
}

// The text with every blank, tab and line break outside string literals
// removed.
std::string without_layout(const std::string& json_text) {
  std::string out;
  // Two flags carry the state: whether the scan is inside a string, and whether the character
  // before was a backslash still waiting for its partner. In "a \" b" the escaped quote does not
  // end the string, so both blanks survive.
  bool in_string = false;
  bool escaped = false;
  for (char c : json_text) {
    if (in_string) {
      out += c;
      // The character after a backslash is taken whatever it is, so in "\\" the second backslash
      // does not escape the closing quote.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '"') in_string = true;
    out += c;
  }
  return out;
}

// A scan result that touches every shape the records can take: an agent that
// is not installed, each sign-in state, each finding scope, each removal
// kind, a project without git and one whose git state has no last commit.
Snapshot golden_snapshot() {
  const Removal block = Removal::block("/home/ana/.claude/CLAUDE.md", "tempest", "rules");
  const Removal hooks = Removal::hooks("/home/ana/.codex/hooks.json", ".tempest", "tempest");
  const Removal trash = Removal::trash("/home/ana/code/site/.claude/skills/review");

  Snapshot s;
  // Times are fixed text and the duration a fixed number; a clock reading would never match the
  // stored files.
  s.scanned_at = "2025-03-01T08:30:00Z";
  s.duration_ms = 1234;
  // The byte 0xff cannot occur in UTF-8, so this host name has to be turned into valid text before
  // it is encoded.
  s.device = linux_device("box-\xff", "/home/ana");
  s.velorin = HarnessStatus{
      .path = "/home/ana/velorin",
      .present = true,
      .branch = "main",
      .head = std::nullopt,
      .dirty = 2,
      .ahead = 1,
      .behind = 0,
      .sync = {.ok = false,
               .drift = {"skills/review: link missing in ~/.claude/skills"},
               .error = std::nullopt},
  };

  HostRecord claude{
      .host = Host::Claude,
      .label = "Claude Code",
      .installed = true,
      .version = "1.0.3",
      .homes = {"/home/ana/.claude"},
      .items = {Item{
          .id = "claude:instructions:tempest",
          .kind = ItemKind::InstructionBlock,
          .name = "tempest / rules",
          .path = "/home/ana/.claude/CLAUDE.md",
          .link_target = "/home/ana/velorin/instructions/global.md",
          .owner = Owner::ThirdParty,
          .owner_label = std::nullopt,
          .description = std::nullopt,
          .visible_to = {Host::Claude},
          .finding_ids = {"global:claude|foreignBlock|tempest/rules"},
          .removal = block,
      }},
      .tool =
          ToolStatus{
              .executable = "/home/ana/.local/bin/claude",
              .install_method = InstallMethod::Native,
              .version = "1.0.3",
              .latest = "1.0.4",
              .update_available = true,
              .can_update = true,
              .checked_at = "2025-03-01T08:00:00Z",
              .error = std::nullopt,
              .sign_in = SignIn::signed_in("ana@example.com"),
              .install_command = std::nullopt,
          },
  };
  // Leaves fields of the tool status out instead of naming them. Designated initializers give
  // those their defaults, so the version, the latest version and the check time are encoded from
  // an unset state.
  HostRecord codex{
      .host = Host::Codex,
      .label = "Codex",
      .installed = true,
      .version = std::nullopt,
      .homes = {"/home/ana/.codex", "/srv/codex-work"},
      .items = {Item{
          .id = "codex:hook:tempest",
          .kind = ItemKind::Hook,
          .name = "PreToolUse",
          .path = "/home/ana/.codex/hooks.json",
          .link_target = std::nullopt,
          .owner = Owner::Unknown,
          .owner_label = "Tempest",
          .description = "Runs lint before every commit",
          .visible_to = {},
          .finding_ids = {},
          .removal = hooks,
      }},
      .tool =
          ToolStatus{
              .executable = "/usr/local/bin/codex",
              .install_method = InstallMethod::Npm,
              .can_update = true,
              .error = "codex --version did not finish within 5 s",
              .sign_in = SignIn::signed_out(),
          },
  };
  // Version, homes and items are left out, so a host that is not installed still gets a record,
  // here with an install command.
  HostRecord omp{
      .host = Host::Omp,
      .label = "OMP",
      .installed = false,
      .tool =
          ToolStatus{
              .sign_in = SignIn::unknown(),
              .install_command = "curl -fsSL https://omp.example/install.sh | bash",
          },
  };
  s.hosts = {claude, codex, omp};

  // The first project has git state without a last commit, the second no git state at all, so an
  // empty optional is met both inside a record and in place of one. The second names the first by
  // its id, "site", in parent_id.
  s.projects = {
      Project{
          .id = "site",
          .name = "site",
          .path = "/home/ana/code/site",
          .root = "/home/ana/code",
          .kind = ProjectKind::Repo,
          .parent_id = std::nullopt,
          .git = ProjectGit{.branch = "main",
                            .ahead = 0,
                            .behind = 4,
                            .dirty = 3,
                            .last_commit = std::nullopt,
                            .worktrees = {"/home/ana/code/site", "/home/ana/code/site-fix"}},
          .version = ProjectVersion{"0.4.1", "package.json"},
          .devices = std::nullopt,
          .items = {Item{
              .id = "site:skill:review",
              .kind = ItemKind::Skill,
              .name = "review",
              .path = "/home/ana/code/site/.claude/skills/review",
              .owner = Owner::Project,
              .description = "Reviews a change",
              .visible_to = {Host::Claude, Host::Omp},
              .finding_ids = {"project:site|projectSkills|review"},
              .removal = trash,
          }},
          .finding_ids = {"project:site|projectSkills|review"},
      },
      Project{
          .id = "site/notes",
          .name = "notes",
          .path = "/home/ana/code/site/notes",
          .root = "/home/ana/code",
          .kind = ProjectKind::Nested,
          .parent_id = "site",
          .devices = "laptop, phone",
      },
  };

  // The finding id repeats the id of the last finding below, as the ids on the project and the
  // items repeat theirs. These links are plain text, so keep both ends equal when renaming one.
  s.foreign_tools = {ForeignTool{
      .id = ".tempest",
      .name = "Tempest",
      .path = "/home/ana/.tempest",
      .last_modified = "2025-02-27T19:04:11Z",
      .harness_files = {"AGENTS.md", "hooks/pre.sh"},
      .finding_ids = {"foreign:.tempest|retiredTool|.tempest"},
  }};

  // The four findings cover a global scope, a global scope tied to one host, a project and a
  // foreign tool, and between them three severities, three review states and either no removal or
  // one of the three kinds. The first one holds what JSON must escape, namely quotes, a newline, a
  // tab, the control byte 0x01 and a backslash, next to what may stay as it is: a slash and the
  // UTF-8 bytes c3 a9.
  s.findings = {
      Finding{
          .id = "global|velorinDrift|wiring",
          .scope = FindingScope::global(),
          .category = FindingCategory::VelorinDrift,
          .severity = Severity::Warning,
          .title = "The wiring differs from \"velorin\"",
          .detail = "Line one\nTab\there, control \x01, back\\slash, \xc3\xa9 and /path",
          .paths = {},
          .hash = "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0",
          .review = ReviewState::Unreviewed,
          .validatable = false,
      },
      Finding{
          .id = "global:claude|foreignBlock|tempest/rules",
          .scope = FindingScope::global(Host::Claude),
          .category = FindingCategory::ForeignBlock,
          .severity = Severity::Info,
          .title = "A block of another tool",
          .detail = "",
          .paths = {"/home/ana/.claude/CLAUDE.md"},
          .hash = "aa",
          .review = ReviewState::Validated,
          .validatable = true,
          .validated_at = "2025-02-28T10:00:00Z",
          .note = "kept on purpose",
          .removal = block,
      },
      Finding{
          .id = "project:site|projectSkills|review",
          .scope = FindingScope::project("site"),
          .category = FindingCategory::ProjectSkills,
          .severity = Severity::Info,
          .title = "Project skills",
          .detail = "\xe2\x80\xa2 review",
          .paths = {"/home/ana/code/site/.claude/skills/review"},
          .hash = "bb",
          .review = ReviewState::Changed,
          .validatable = true,
          .validated_at = "2025-02-20T07:15:00Z",
          .note = std::nullopt,
          .removal = trash,
      },
      Finding{
          .id = "foreign:.tempest|retiredTool|.tempest",
          .scope = FindingScope::foreign(".tempest"),
          .category = FindingCategory::RetiredTool,
          .severity = Severity::Error,
          .title = "Leftovers of Tempest",
          .detail = "Hooks still run Tempest",
          .paths = {"/home/ana/.tempest", "/home/ana/.codex/hooks.json"},
          .hash = "cc",
          .review = ReviewState::Unreviewed,
          .validatable = true,
          .removal = hooks,
      },
  };
  return s;
}

TEST(SnapshotEncoding, CompactFormMatchesTheGoldenFile) {
  std::string out;
  write_snapshot_compact(golden_snapshot(), out);
  EXPECT_EQ(out, read_fixture("snapshot.compact.json"));
}

TEST(SnapshotEncoding, IndentedFormMatchesTheGoldenFile) {
  std::string out;
  // The last argument is the text of one indent level. With two blanks, a member three levels deep
  // starts after six, as "ok" does in the expected text further down.
  write_snapshot_pretty(golden_snapshot(), out, "  ");
  EXPECT_EQ(out, read_fixture("snapshot.pretty.json"));
}

TEST(SnapshotEncoding, IndentedFormWithoutLayoutIsTheCompactForm) {
  const Snapshot s = golden_snapshot();
  std::string compact, pretty;
  write_snapshot_compact(s, compact);
  write_snapshot_pretty(s, pretty, "  ");
  // Stripping removes blanks only outside strings, so equality means that both writers give the
  // same keys, values, order and escapes.
  EXPECT_EQ(without_layout(pretty), compact);
  EXPECT_EQ(without_layout(compact), compact);
  // An indented member line never ends in a blank.
  EXPECT_EQ(pretty.find(" \n"), std::string::npos);
}

TEST(SnapshotEncoding, EncodingAppendsToTheBuffer) {
  std::string out = "prefix:";
  write_snapshot_compact(Snapshot{}, out);
  // With start position 0, rfind can match only at the very front, so this checks that the old
  // content is kept and the object follows it directly.
  EXPECT_EQ(out.rfind("prefix:{\"scannedAt\":", 0), 0u);
}

// With the harness code off the scan leaves everything but the hosts empty;
// every key is still written.
TEST(SnapshotEncoding, EmptySnapshotKeepsEveryKey) {
  // Only the scan time and the device are set. The other values show the defaults: false, zero,
  // empty text, null for an unset optional and [] for an empty list.
  Snapshot s;
  s.scanned_at = "2025-03-01T08:30:00Z";
  s.device = linux_device("", "/root");
  std::string compact, pretty;
  write_snapshot_compact(s, compact);
  write_snapshot_pretty(s, pretty, "  ");
  EXPECT_EQ(compact,
            "{\"scannedAt\":\"2025-03-01T08:30:00Z\",\"durationMs\":0,"
            "\"device\":{\"os\":\"linux\",\"hostname\":\"\",\"home\":\"/root\"},"
            "\"velorin\":{\"path\":\"\",\"present\":false,\"branch\":null,\"head\":null,"
            "\"dirty\":0,\"ahead\":0,\"behind\":0,"
            "\"sync\":{\"ok\":false,\"drift\":[],\"error\":null}},"
            "\"hosts\":[],\"projects\":[],\"foreignTools\":[],\"findings\":[]}");
  // Empty lists stay on their line as [] in the indented form too, and the text ends at the
  // closing brace without a line break.
  EXPECT_EQ(pretty,
            "{\n"
            "  \"scannedAt\": \"2025-03-01T08:30:00Z\",\n"
            "  \"durationMs\": 0,\n"
            "  \"device\": {\n"
            "    \"os\": \"linux\",\n"
            "    \"hostname\": \"\",\n"
            "    \"home\": \"/root\"\n"
            "  },\n"
            "  \"velorin\": {\n"
            "    \"path\": \"\",\n"
            "    \"present\": false,\n"
            "    \"branch\": null,\n"
            "    \"head\": null,\n"
            "    \"dirty\": 0,\n"
            "    \"ahead\": 0,\n"
            "    \"behind\": 0,\n"
            "    \"sync\": {\n"
            "      \"ok\": false,\n"
            "      \"drift\": [],\n"
            "      \"error\": null\n"
            "    }\n"
            "  },\n"
            "  \"hosts\": [],\n"
            "  \"projects\": [],\n"
            "  \"foreignTools\": [],\n"
            "  \"findings\": []\n"
            "}");
}

TEST(SnapshotDevice, NamesFromTheSystemBecomeValidText) {
  // The byte c3 opens a two-byte sequence, but 28 is a plain "(", so only c3 is replaced and the
  // bracket stays. The bytes e2 82 begin a three-byte sequence that "u" cuts short; together they
  // become a single U+FFFD, written ef bf bd.
  const Device d = linux_device("lab\xc3\x28pc", "/home/\xe2\x82user");
  EXPECT_EQ(d.os, "linux");
  EXPECT_EQ(d.hostname, "lab\xef\xbf\xbd(pc");
  EXPECT_EQ(d.home, "/home/\xef\xbf\xbduser");
}

}  // namespace
}  // namespace velorin
