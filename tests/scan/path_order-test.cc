#include "scan/path_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace velorin {
namespace {

TEST(PathOrder, ComponentByComponent) {
  struct Case {
    const char* a;
    const char* b;
    bool less;
  };
  const Case cases[] = {
      {"x/rules.md", "x-y/rules.md", true},  // byte order of the whole text says otherwise
      {"x-y/rules.md", "x/rules.md", false},
      {"x", "x/rules.md", true},  // a leading part comes first
      {"x/rules.md", "x", false},
      {"a//b/", "a/b", false},  // the same components
      {"a/b", "a//b/", false},
      {"/a", "a", true},             // a root before a name
      {"B", "a", true},              // names byte by byte
      {"a/\xc3\xa9", "a/z", false},  // bytes above 0x7f after ASCII
  };
  for (const Case& c : cases)
    EXPECT_EQ(path_components_less(c.a, c.b), c.less) << c.a << " " << c.b;

  std::vector<std::filesystem::path> files = {"/h/.w/x-y/rules.md", "/h/.w/x/rules.md",
                                              "/h/.w/x.md", "/h/.w/x/a/b.md"};
  std::sort(files.begin(), files.end(), path_components_less);
  EXPECT_EQ(files, (std::vector<std::filesystem::path>{"/h/.w/x/a/b.md", "/h/.w/x/rules.md",
                                                       "/h/.w/x-y/rules.md", "/h/.w/x.md"}));
}

}  // namespace
}  // namespace velorin
