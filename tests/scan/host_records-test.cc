#include "scan/host_records.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "scan/host_test_support.h"
#include "support/temp_dir.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::HostHome;
using testing::test_owners;
using testing::write_file;

class HostRecordsTest : public HostHome {};

TEST_F(HostRecordsTest, ItemsAreCopiedToEveryHostThatSeesThem) {
  fs::create_directories(home / ".claude");
  fs::create_directories(home / ".codex");
  fs::create_directories(home / ".agents/skills/shared");
  fs::create_directories(home / ".claude/skills/mine");
  const HostInspection inspection =
      inspect_hosts(home, {home / ".codex", home / "gone"}, test_owners());
  std::array<ToolStatus, 3> tools;
  tools[1].version = "0.46.0";
  tools[1].executable = "/usr/bin/codex";

  const std::vector<HostRecord> records = host_records(tools, inspection);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].label, "Claude Code");
  EXPECT_TRUE(records[0].installed);
  EXPECT_EQ(records[1].version, "0.46.0");
  EXPECT_EQ(records[1].tool, tools[1]);
  EXPECT_EQ(records[1].homes,
            (std::vector<std::string>{(home / ".codex").string(), (home / "gone").string()}));
  // OMP is not installed although its shared skill is listed for it.
  EXPECT_FALSE(records[2].installed);
  auto ids = [](const HostRecord& record) {
    std::vector<std::string> out;
    for (const Item& item : record.items) out.push_back(item.id);
    return out;
  };
  EXPECT_EQ(ids(records[0]), std::vector<std::string>{"global|.claude/skills/mine"});
  EXPECT_EQ(ids(records[1]), std::vector<std::string>{"global|.agents/skills/shared"});
  EXPECT_EQ(ids(records[2]), std::vector<std::string>{"global|.agents/skills/shared"});
}

TEST_F(HostRecordsTest, RefusedRemovalsAreWithdrawnAndTheirHoldersStay) {
  fs::create_directories(home / ".claude/skills/lint");
  fs::create_directories(home / "velorin/skills/own");
  fs::create_directories(home / "code");
  write_file(home / ".claude/CLAUDE.md", "<!-- acme:rules:start -->\nx\n<!-- acme:rules:end -->\n");
  const RemovalGuard guard =
      new_removal_guard(home, home / "velorin", {home / "code"}, {home / ".claude"});
  const std::string h = home.string();
  struct Case {
    Removal removal;
    bool kept;
  };
  const Case cases[] = {
      {Removal::trash(h + "/.claude/skills/lint"), true},
      {Removal::trash(h + "/.claude"), false},  // an agent home itself
      {Removal::trash(h + "/.claude/skills"), false},
      {Removal::trash(h), false},
      {Removal::trash(h + "/velorin/skills/own"), false},  // inside the harness folder
      {Removal::trash(h + "/code"), false},                // a project root
      {Removal::block(h + "/.claude/CLAUDE.md", "acme", "rules"), true},
  };
  std::vector<Item> items;
  std::vector<Finding> findings;
  for (const Case& c : cases) {
    Item item;
    item.removal = c.removal;
    items.push_back(item);
    Finding finding;
    finding.removal = c.removal;
    findings.push_back(finding);
  }
  withdraw_refused_removals(items, guard);
  withdraw_refused_removals(findings, guard);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(items[i].removal.has_value(), cases[i].kept) << i;
    EXPECT_EQ(findings[i].removal.has_value(), cases[i].kept) << i;
  }
}

}  // namespace
}  // namespace velorin
