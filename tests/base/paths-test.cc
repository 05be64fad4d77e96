#include "base/paths.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using velorin::testing::TempDir;

std::string kinds_of(const fs::path& path) {
  std::string out;
  for (const auto& c : path_components(path)) {
    switch (c.kind) {
      case PathComponent::Kind::Root:
        out += "R";
        break;
      case PathComponent::Kind::Current:
        out += "C";
        break;
      case PathComponent::Kind::Parent:
        out += "P";
        break;
      case PathComponent::Kind::Normal:
        out += "[" + std::string(c.text) + "]";
        break;
    }
  }
  return out;
}

TEST(PathComponents, SplitsTheUsualWay) {
  struct Case {
    std::string path, kinds;
  } cases[] = {
      {"", ""},
      {"/", "R"},
      {"//a//b/", "R[a][b]"},
      {"/a/./b/../c", "R[a][b]P[c]"},
      {"./x", "C[x]"},
      {".", "C"},
      {"././x/.", "C[x]"},
      {"/./x", "R[x]"},
      {"a/../../b", "[a]PP[b]"},
      {"../x", "P[x]"},
      {"a\\b", "[a\\b]"},
  };
  for (const auto& c : cases) EXPECT_EQ(kinds_of(c.path), c.kinds) << c.path;
}

TEST(StripPrefixIgnoreCase, ComparesWholeComponentsIgnoringCase) {
  struct Case {
    std::string path, base;
    std::optional<std::string> rest;
  } cases[] = {
      {"/Users/Ann/Projects/App", "/users/ann", "Projects/App"},
      {"/Users/Ann", "/Users/Ann/Projects", std::nullopt},
      {"/Users/Ann", "/users/ann/", ""},
      {"/Users/Annex", "/Users/Ann", std::nullopt},
      {"/Users//Ann/./x/", "/Users/Ann", "x"},
      // A base with no components matches every path.
      {"/a/b", "", "/a/b"},
      {"a/b", "", "a/b"},
      // The root is a component of its own.
      {"a/b", "/a", std::nullopt},
      {"/a/b", "a", std::nullopt},
      {"/a/b", "/", "a/b"},
      // ".." is compared as a component, never resolved.
      {"/a/../b", "/b", std::nullopt},
      {"/a/../b", "/A/..", "b"},
      // Full Unicode lower-casing, not ASCII only.
      {"/ÉCOLE/Ñandú/x", "/école/ñANDÚ", "x"},
      {"/ΣΟΦΙΑ/x", "/σοφια", "x"},
      // Invalid UTF-8 compares as U+FFFD.
      {"/a\xFF/x", "/A\xFE", "x"},
  };
  for (const auto& c : cases) {
    const auto rest = strip_prefix_ignore_case(c.path, c.base);
    if (c.rest) {
      ASSERT_TRUE(rest.has_value()) << c.path << " below " << c.base;
      EXPECT_EQ(rest->native(), *c.rest) << c.path << " below " << c.base;
    } else {
      EXPECT_FALSE(rest.has_value()) << c.path << " below " << c.base << " gave " << *rest;
    }
  }
}

TEST(StripPathPrefix, ComparesWholeComponentsWithTheirCase) {
  struct Case {
    std::string path, base;
    std::optional<std::string> rest;
  } cases[] = {
      {"/home/ann/Projects/App", "/home/ann", "Projects/App"},
      {"/home/ann//./x/", "/home/ann/", "x"},
      {"/home/ann", "/home/ann", ""},
      {"/home/Ann/x", "/home/ann", std::nullopt},
      {"/home/ann/x", "/HOME/ann", std::nullopt},
      {"/home/annex", "/home/ann", std::nullopt},
      {"/ÉCOLE/x", "/école", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto rest = strip_path_prefix(c.path, c.base);
    EXPECT_EQ(rest.has_value(), c.rest.has_value()) << c.path << " below " << c.base;
    if (rest && c.rest) {
      EXPECT_EQ(rest->native(), *c.rest) << c.path << " below " << c.base;
    }
    EXPECT_EQ(same_path(c.path, c.base), c.rest == "") << c.path << " vs " << c.base;
  }
}

TEST(RelativePathText, ShowsThePathBelowTheBaseWithSlashes) {
  struct Case {
    std::string base, path, text;
  } cases[] = {
      {"/Users/Ann", "/Users/Ann", "."},
      {"/Users/Ann", "/users/ann/", "."},
      {"/Users/Ann", "/Users/ANN/x", "x"},
      {"/Users/Ann", "/USERS/ann/Deep/Er", "Deep/Er"},
      {"/Users/Ann", "/tmp/x", "/tmp/x"},
      {"/Users/Ann", "/Users/Annex/y", "/Users/Annex/y"},
      {"/Users/Ann", "/Users/Ann/a\\b", "a/b"},
      {"/Users/Ann", "/tmp/c\\d", "/tmp/c/d"},
      {"/Users/Ann", "/Users/Ann/\xFF", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(relative_path_text(c.base, c.path), c.text) << c.path << " from " << c.base;
  }
}

TEST(SamePathIgnoreCase, MatchesComponentByComponent) {
  struct Case {
    std::string a, b;
    bool same;
  } cases[] = {
      {"/A/b", "/a/B/", true},   {"/a", "/a/b", false},    {"/a/b", "/a", false},
      {"/a//b/.", "/A/B", true}, {"a/b", "/a/b", false},   {"", "", true},
      {"/Ñ", "/ñ", true},        {"/a/../b", "/b", false}, {"/ab", "/a/b", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_path_ignore_case(c.a, c.b), c.same) << c.a << " vs " << c.b;
    EXPECT_EQ(same_path_ignore_case(c.b, c.a), c.same) << c.b << " vs " << c.a;
  }
}

TEST(NormalizePath, AppliesDotAndDotDotLexically) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"/a/./b/../c", "/a/c"},
      {"/../x", "/x"},
      {"a/../../b", "b"},
      {"./x", "x"},
      {"../x", "x"},
      {"/a/b/../../..", "/"},
      {"//a//b/", "/a/b"},
      {".", ""},
      {"", ""},
      {"/", "/"},
      {"a/b/../c/./d/..", "a/c"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_path(c.in).native(), c.out) << c.in;
}

TEST(PathText, ReplacesInvalidUtf8AndOnlyTheSlashFormTurnsBackslashes) {
  struct Case {
    std::string in, slash, plain;
  } cases[] = {
      {"C:\\Users\\x", "C:/Users/x", "C:\\Users\\x"},
      {"/home/ann/x", "/home/ann/x", "/home/ann/x"},
      {"/a/\xFF\xFE/b\\", "/a/\xEF\xBF\xBD\xEF\xBF\xBD/b/", "/a/\xEF\xBF\xBD\xEF\xBF\xBD/b\\"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(slash_path_text(c.in), c.slash) << c.in;
    EXPECT_EQ(path_text(c.in), c.plain) << c.in;
  }
}

TEST(ExpandHome, ExpandsOnlyALeadingTildeAlone) {
  const fs::path home = "/Users/Ann";
  struct Case {
    std::string text, path;
  } cases[] = {
      {"~", "/Users/Ann"},
      {"~/h", "/Users/Ann/h"},
      {"~\\h", "/Users/Ann/h"},
      {"~/a/b", "/Users/Ann/a/b"},
      {"~h", "~h"},
      {"~ann/x", "~ann/x"},
      {"/x/~", "/x/~"},
      {"", ""},
      {"relative/path", "relative/path"},
      {" ~/x", " ~/x"},
      // An absolute rest replaces the home folder.
      {"~//etc", "/etc"},
  };
  for (const auto& c : cases) EXPECT_EQ(expand_home(c.text, home).native(), c.path) << c.text;
}

TEST(InspectLink, DescribesLinksWithoutFollowingThem) {
  TempDir dir;
  const fs::path p = fs::canonical(dir.path());
  fs::create_directories(p / "a");
  fs::create_directories(p / "shared/docs");
  velorin::testing::write_file(p / "a/file.txt", "x");
  fs::create_directory_symlink("../shared/docs", p / "a/docs");
  fs::create_symlink("../missing/target", p / "a/broken");
  fs::create_symlink(p / "shared/./docs/../docs", p / "a/absolute");
  fs::create_symlink("docs", p / "a/chain");

  struct Case {
    fs::path link;
    std::optional<fs::path> target;
    std::optional<fs::path> resolved;
  } cases[] = {
      {p / "a/missing", std::nullopt, std::nullopt},
      {p / "a/file.txt", std::nullopt, std::nullopt},
      {p / "a", std::nullopt, std::nullopt},
      {p / "a/docs", p / "shared/docs", p / "shared/docs"},
      {p / "a/broken", p / "missing/target", std::nullopt},
      {p / "a/absolute", p / "shared/docs", p / "shared/docs"},
      // The target is the link's own, the resolved path follows every link.
      {p / "a/chain", p / "a/docs", p / "shared/docs"},
  };
  for (const auto& c : cases) {
    auto info = inspect_link(c.link);
    ASSERT_TRUE(info.ok()) << c.link << ": " << info.error().message();
    if (!c.target) {
      EXPECT_FALSE(info->has_value()) << c.link;
      continue;
    }
    ASSERT_TRUE(info->has_value()) << c.link;
    EXPECT_EQ((*info)->target, *c.target) << c.link;
    EXPECT_EQ((*info)->resolved, c.resolved) << c.link;
  }
}

TEST(InspectLink, AcceptsALinkWithoutAFolderInItsPath) {
  TempDir dir;
  fs::create_symlink("../elsewhere/x", dir / "rel");
  const fs::path saved = fs::current_path();
  fs::current_path(dir.path());
  auto info = inspect_link("rel");
  fs::current_path(saved);
  ASSERT_TRUE(info.ok());
  ASSERT_TRUE(info->has_value());
  // Without a folder the target stands alone, normalised.
  EXPECT_EQ((*info)->target, fs::path("elsewhere/x"));
  EXPECT_FALSE((*info)->resolved.has_value());
}

TEST(InspectLink, ReportsAFailureOtherThanAMissingPath) {
  TempDir dir;
  velorin::testing::write_file(dir / "file", "x");
  // A file where a folder is expected.
  auto info = inspect_link(dir / "file/child");
  ASSERT_FALSE(info.ok());
  EXPECT_EQ(info.error().code, ENOTDIR);
}

}  // namespace
}  // namespace velorin
