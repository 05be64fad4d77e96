/*
 * Fixes the exact JSON of the replies about installing tools and cleaning up. Records are built in
 * place, encoded in compact form and compared as whole strings, so key names, key order and the
 * spelling of enum values are all part of the contract. Nothing is decoded here. Several cases
 * leave members unset to show what their defaults look like on the wire.
 */
#include "records/replies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velorin {
namespace {

TEST(ToolResultEncoding, HostOkMessageLogPathTool) {
  // Only four members of the tool status are set. The rest show their defaults in the expected
  // text: latest, checkedAt, error and installCommand as null, and the two update flags as false.
  ToolResult installed{
      .host = Host::Codex,
      .ok = true,
      .message = "Codex 0.30.0 is installed.",
      .log_path = "/h/.config/dev.velorin.app/logs/install-codex-20250301-093000.log",
      .tool = ToolStatus{.executable = "/h/.local/bin/codex",
                         .install_method = InstallMethod::Npm,
                         .version = "0.30.0",
                         .sign_in = SignIn::signed_in("ChatGPT")},
  };
  EXPECT_EQ(json::encode_compact(installed),
            R"({"host":"codex","ok":true,"message":"Codex 0.30.0 is installed.",)"
            R"("logPath":"/h/.config/dev.velorin.app/logs/install-codex-20250301-093000.log",)"
            R"("tool":{"executable":"/h/.local/bin/codex","installMethod":"npm",)"
            R"("version":"0.30.0","latest":null,"updateAvailable":false,"canUpdate":false,)"
            R"("checkedAt":null,"error":null,"signIn":{"state":"signedIn","account":"ChatGPT"},)"
            R"("installCommand":null}})");

  // Without a log file the path is null; the tool is an object all the same.
  ToolResult failed{.host = Host::Omp, .ok = false, .message = "OMP could not be updated."};
  // The sign-in object changes shape with its state: "unknown" has no account key at all, while
  // "signedIn" above carries one. Absent optional members of the tool are null instead.
  EXPECT_EQ(json::encode_compact(failed),
            R"({"host":"omp","ok":false,"message":"OMP could not be updated.","logPath":null,)"
            R"("tool":{"executable":null,"installMethod":"unknown","version":null,"latest":null,)"
            R"("updateAvailable":false,"canUpdate":false,"checkedAt":null,"error":null,)"
            R"("signIn":{"state":"unknown"},"installCommand":null}})");
}

TEST(InstallLineEncoding, HostAndLine) {
  // The line holds a real tab and real quotes. The raw string on the expected side holds their
  // escapes, backslash-t and backslash-quote, so this also shows that progress text is escaped.
  EXPECT_EQ(json::encode_compact(InstallLine{Host::Claude, "Installing \"claude\"\t42%"}),
            R"({"host":"claude","line":"Installing \"claude\"\t42%"})");
}

TEST(CleanupReportEncoding, DoneThenFailed) {
  CleanupReport all_done{.done = {"Removed Velorin's blocks and links from your agents.",
                                  "Turned off start at login."},
                         .failed = {}};
  EXPECT_EQ(json::encode_compact(all_done),
            R"({"done":["Removed Velorin's blocks and links from your agents.",)"
            R"("Turned off start at login."],"failed":[]})");
  // A default report still writes both keys, each with an empty list, never null.
  EXPECT_EQ(json::encode_compact(CleanupReport{}), R"({"done":[],"failed":[]})");
}

TEST(CleanupEntryEncoding, EveryKindByItsText) {
  // Pairs each kind with its wire text. Names of two words are written in camel case, as in
  // "codexSettings", so a new kind needs its row here too.
  const std::vector<std::pair<CleanupKind, std::string>> kinds = {
      {CleanupKind::Block, "block"},
      {CleanupKind::Link, "link"},
      {CleanupKind::CodexSettings, "codexSettings"},
      {CleanupKind::InstructionFile, "instructionFile"},
      {CleanupKind::Folder, "folder"},
      {CleanupKind::Autostart, "autostart"},
      {CleanupKind::AppData, "appData"},
  };
  // The path stays the same for each row, so a failure can only come from the text of the kind.
  for (const auto& [kind, text] : kinds) {
    EXPECT_EQ(json::encode_compact(CleanupEntry{kind, "/h/x"}),
              R"({"kind":")" + text + R"(","path":"/h/x"})");
  }
  // The reply of the clean-up plan is a list of entries.
  EXPECT_EQ(
      json::encode_compact(std::vector<CleanupEntry>{
          {CleanupKind::Link, "/h/.claude/skills/review"}, {CleanupKind::Folder, "/h/velorin"}}),
      R"([{"kind":"link","path":"/h/.claude/skills/review"},)"
      R"({"kind":"folder","path":"/h/velorin"}])");
}

}  // namespace
}  // namespace velorin
