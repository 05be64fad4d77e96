/*
 * Feeds small JSON manifests to read_release_manifest and checks what comes back or that the
 * reader refuses. One table covers choosing the download entry and validating the version and
 * date; a second test covers the optional fields. Both pass the same ordered key list, so its
 * order decides the expected urls.
 */
#include "self_update/manifest.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

// Order matters: the more specific key comes first, so with both entries complete the result is
// url "a", not "b".
const std::vector<std::string> kKeys = {"linux-x86_64-app", "linux-x86_64"};

TEST(ReleaseManifest, PicksTheFirstPlatformEntryWithUrlAndSignature) {
  struct Case {
    const char* name;
    const char* manifest;
    const char* url;  // null: the manifest is refused
  } cases[] = {
      {"first key",
       R"({"version":"1.0.0","platforms":{"linux-x86_64-app":{"url":"a","signature":"s"},"linux-x86_64":{"url":"b","signature":"s"}}})",
       "a"},
      {"second key",
       R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"b","signature":"s"}}})", "b"},
      {"entry without signature skipped",
       R"({"version":"1.0.0","platforms":{"linux-x86_64-app":{"url":"a"},"linux-x86_64":{"url":"b","signature":"s"}}})",
       "b"},
      {"other platform only",
       R"({"version":"1.0.0","platforms":{"darwin-x86_64":{"url":"c","signature":"s"}}})", nullptr},
      {"single url form", R"({"version":"1.0.0","url":"d","signature":"s"})", "d"},
      {"platforms win over url", R"({"version":"1.0.0","url":"d","signature":"s","platforms":{}})",
       nullptr},
      {"name for version", R"({"name":"1.0.0","url":"d","signature":"s"})", "d"},
      {"no version", R"({"url":"d","signature":"s"})", nullptr},
      {"version not semver", R"({"version":"1.0","url":"d","signature":"s"})", nullptr},
      {"bad pub_date", R"({"version":"1.0.0","pub_date":"yesterday","url":"d","signature":"s"})",
       nullptr},
      {"good pub_date",
       R"({"version":"1.0.0","pub_date":"2026-12-01T10:00:00.5+01:00","url":"d","signature":"s"})",
       "d"},
      {"not json", R"({"version":)", nullptr},
      {"not an object", R"(["1.0.0"])", nullptr},
  };
  for (const auto& c : cases) {
    const auto m = read_release_manifest(c.manifest, kKeys);
    if (c.url) {
      // ASSERT rather than EXPECT, because the next lines dereference m; the error text is read
      // only when the check fails.
      ASSERT_TRUE(m) << c.name << ": " << m.error();
      EXPECT_EQ(m->url, c.url) << c.name;
      // This also holds for the "name for version" row, where "name" supplies the version.
      EXPECT_EQ(m->version, "1.0.0") << c.name;
    } else {
      EXPECT_FALSE(m) << c.name;
    }
  }
}

TEST(ReleaseManifest, KeepsNotesAndDateAsWritten) {
  // In the raw string \n is two characters, a JSON escape, so the real newlines expected below
  // come from the JSON decoding. The unknown "extra" member must not cause a refusal.
  const auto m = read_release_manifest(
      R"({"version":"2.0.0-rc.1","notes":"\n\n  Fixes ","pub_date":"2026-12-01T10:00:00Z","url":"u","signature":"s","extra":1})",
      kKeys);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->notes, "\n\n  Fixes ");
  EXPECT_EQ(m->pub_date, "2026-12-01T10:00:00Z");
  const auto bare =
      read_release_manifest(R"({"version":"2.0.0","url":"u","signature":"s"})", kKeys);
  ASSERT_TRUE(bare);
  // Absent fields come back as nullopt, not as empty strings.
  EXPECT_EQ(bare->notes, std::nullopt);
  EXPECT_EQ(bare->pub_date, std::nullopt);
}

}  // namespace
}  // namespace velorin
