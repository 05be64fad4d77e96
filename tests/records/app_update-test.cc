/*
 * Compares the compact JSON of two update records with exact texts, so a change in key names, key
 * order or null handling fails.
 */
#include "records/app_update.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

TEST(AppUpdateInfoEncoding, KeysInOrderWithNulls) {
  // The expected text is raw, so the line break in the notes has to appear as a backslash and an
  // n.
  EXPECT_EQ(
      json::encode_compact(AppUpdateInfo{"0.18.0", "0.19.0", "\nFixes", "2026-01-02T03:04:05Z"}),
      R"({"currentVersion":"0.18.0","version":"0.19.0","notes":"\nFixes","date":"2026-01-02T03:04:05Z"})");
  EXPECT_EQ(json::encode_compact(AppUpdateInfo{"0.18.0", "0.19.0", std::nullopt, std::nullopt}),
            R"({"currentVersion":"0.18.0","version":"0.19.0","notes":null,"date":null})");
}

TEST(DownloadProgressEncoding, TotalOrNull) {
  EXPECT_EQ(json::encode_compact(DownloadProgress{262144, 262144}),
            R"({"downloaded":262144,"total":262144})");
  // An unknown total keeps its key and is written as null.
  EXPECT_EQ(json::encode_compact(DownloadProgress{300000, std::nullopt}),
            R"({"downloaded":300000,"total":null})");
}

}  // namespace
}  // namespace velorin
