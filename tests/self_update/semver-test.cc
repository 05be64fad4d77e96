/*
 * Checks parse_semver on malformed and full versions, then compare_semver on a sorted list whose
 * neighbours are compared in both directions.
 */
#include "self_update/semver.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

TEST(SemVerParse, RefusesWhatIsNotAFullVersion) {
  for (const char* bad : {"1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3-a..b", "v1.2.3",
                          "1.2.3 ", "", "1.2.x", "1.2.3+"}) {
    EXPECT_FALSE(parse_semver(bad)) << bad;
  }
  const auto v = parse_semver("10.20.30-rc.1+build.7");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 10u);
  EXPECT_EQ(v->minor, 20u);
  EXPECT_EQ(v->patch, 30u);
  // Identifiers stay text, even numeric ones such as "1".
  EXPECT_EQ(v->pre_release, (std::vector<std::string>{"rc", "1"}));
  EXPECT_EQ(v->build, (std::vector<std::string>{"build", "7"}));
}

// Build metadata takes part in this order, unlike in SemVer precedence. Numeric parts compare by
// value, so +01, +2 and +0010 rank as 1, 2, 10, and text such as "build" follows numbers.
TEST(SemVerOrder, AscendingPairs) {
  // Each version sorts strictly before the next.
  const char* ascending[] = {
      "0.9.9",         "0.18.0-alpha",   "0.18.0-alpha.1", "0.18.0-alpha.beta",
      "0.18.0-beta.2", "0.18.0-beta.11", "0.18.0-rc.1",    "0.18.0",
      "0.18.0+01",     "0.18.0+2",       "0.18.0+0010",    "0.18.0+build.1",
      "0.18.1",        "0.19.0",         "0.20.0",         "1.0.0",
      "10.0.0"};
  // The 17 versions give 16 neighbouring pairs; a new entry must go at its sorted place.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    const auto a = parse_semver(ascending[i]);
    const auto b = parse_semver(ascending[i + 1]);
    ASSERT_TRUE(a && b) << ascending[i] << " " << ascending[i + 1];
    EXPECT_LT(compare_semver(*a, *b), 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(compare_semver(*b, *a), 0) << ascending[i + 1] << " > " << ascending[i];
  }
  EXPECT_EQ(compare_semver(*parse_semver("0.18.0"), *parse_semver("0.18.0")), 0);
}

}  // namespace
}  // namespace velorin
