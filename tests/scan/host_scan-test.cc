#include "scan/host_scan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

namespace velorin {
namespace {

namespace fs = std::filesystem;

TEST(HostTexts, HomeRelativeText) {
  const fs::path home = "/home/ana";
  EXPECT_EQ(home_relative_text(home, "/home/ana/.claude"), "~/.claude");
  EXPECT_EQ(home_relative_text(home, "/home/ana"), "~/.");
  EXPECT_EQ(home_relative_text(home, "/srv/codex"), "/srv/codex");
  EXPECT_EQ(home_relative_text(home, "/home/ana/a:b"), "a:b");
}

TEST(HostTexts, CapitalizeFirstUsesTheFullUpperCaseMapping) {
  const std::pair<std::string, std::string> cases[] = {{"", ""},
                                                       {"when it stops", "When it stops"},
                                                       {"ßtraße", "SStraße"},
                                                       {"élan", "Élan"},
                                                       {"ǆx", "Ǆx"},
                                                       {"1 hook", "1 hook"},
                                                       {"istanbul", "Istanbul"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(capitalize_first(in), out) << in;
}

TEST(HostTexts, BulletList) {
  EXPECT_EQ(bullet_list({}), "");
  EXPECT_EQ(bullet_list({"a", "b"}), "• a\n• b");
}

}  // namespace
}  // namespace velorin
