/*
 * Checks the JSON of an agent's record, its tool status and its sign-in state against expected
 * texts. The sign-in object sits inside the tool status, and that inside the host record, so a
 * change in an inner encoding also shows in the outer text.
 */
#include "records/host_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velorin {
namespace {

TEST(SignInEncoding, OnlySignedInCarriesAnAccount) {
  // A signed-in state without a known account writes null, while the other states have no account
  // key at all.
  const std::vector<std::pair<SignIn, std::string>> cases = {
      {SignIn::signed_in("ana@example.com"), R"({"state":"signedIn","account":"ana@example.com"})"},
      {SignIn::signed_in(std::nullopt), R"({"state":"signedIn","account":null})"},
      {SignIn::signed_out(), R"({"state":"signedOut"})"},
      {SignIn::unknown(), R"({"state":"unknown"})"},
      // An account held by another state is not written.
      {SignIn{SignInState::SignedOut, "stale@example.com"}, R"({"state":"signedOut"})"},
  };
  for (const auto& [sign_in, json_text] : cases) {
    EXPECT_EQ(json::encode_compact(sign_in), json_text);
  }
  EXPECT_EQ(json::encode_pretty(SignIn::unknown()), "{\n  \"state\": \"unknown\"\n}");
}

TEST(HostRecordEncoding, AgentThatIsNotInstalledKeepsEveryKey) {
  // Fields not set here take their defaults. Missing values are written as null or an empty list,
  // so a reader finds the same keys whether or not the agent is installed.
  HostRecord omp{.host = Host::Omp, .label = "OMP", .installed = false};
  omp.tool.install_command = "curl -fsSL https://omp.example/install.sh | bash";
  EXPECT_EQ(json::encode_compact(omp),
            R"({"host":"omp","label":"OMP","installed":false,"version":null,"homes":[],)"
            R"("items":[],"tool":{"executable":null,"installMethod":"unknown","version":null,)"
            R"("latest":null,"updateAvailable":false,"canUpdate":false,"checkedAt":null,)"
            R"("error":null,"signIn":{"state":"unknown"},)"
            R"("installCommand":"curl -fsSL https://omp.example/install.sh | bash"}})");
}

TEST(ToolStatusEncoding, InstallMethodsByTheirTexts) {
  const std::vector<std::pair<InstallMethod, std::string>> methods = {
      {InstallMethod::Npm, "npm"},         {InstallMethod::Native, "native"},
      {InstallMethod::Brew, "brew"},       {InstallMethod::Bun, "bun"},
      {InstallMethod::Unknown, "unknown"},
  };
  for (const auto& [method, text] : methods) {
    ToolStatus t{.install_method = method};
    // The search includes the closing quote and the comma, so the whole value has to match and not
    // just its beginning.
    EXPECT_NE(json::encode_compact(t).find(R"("installMethod":")" + text + R"(",)"),
              std::string::npos)
        << text;
  }
}

}  // namespace
}  // namespace velorin
