#include "harness/subagent_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

TEST(SubagentNames, CodexKnowsASubagentByTheNameInsideIt) {
  struct Case {
    const char* file;
    std::string text;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"dup-of-user.toml", "name = \"user-helper\"\ndescription = \"d\"\n", "user-helper"},
      {"spaced.toml", "name = \" two words \"\n", " two words "},
      {"no-name.toml", "description = \"d\"\n", "no-name"},
      {"empty-name.toml", "name = \"\"\n", "empty-name"},
      {"number.toml", "name = 7\n", "number"},
      {"a.b.toml", "", "a.b"},
      {"invalid.toml", "name = [\n", std::nullopt},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    write_file(dir / c.file, c.text);
    EXPECT_EQ(codex_subagent_name(dir / c.file), c.name);
  }
  EXPECT_EQ(codex_subagent_name(dir / "missing.toml"), std::nullopt);
  fs::create_directory(dir / "folder.toml");
  EXPECT_EQ(codex_subagent_name(dir / "folder.toml"), std::nullopt);
}

}  // namespace
}  // namespace velorin
