#include "harness/mcp_text.h"

#include <gtest/gtest.h>

#include <string>

#include "base/i18n.h"

namespace velorin {
namespace {

json::Value entry(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? *v : json::Value();
}

class McpText : public ::testing::Test {
 protected:
  void SetUp() override { set_current_language(MessageLanguage::English); }
};

TEST_F(McpText, WhereTheServerRuns) {
  struct Case {
    std::string entry;
    std::string location;
  } cases[] = {
      {R"({"url": "https://user:secret@mcp.example.com:8443/v1/sse?x=1"})",
       "Remote server at mcp.example.com"},
      {R"({"url": "http://[::1]:3000/mcp"})", "Remote server at ::1"},
      {R"({"url": "http://[fe80::1%25eth0]/mcp"})", "Remote server at fe80::1%25eth0"},
      {R"({"url": "https://a@b@host.dev#frag"})", "Remote server at host.dev"},
      {R"({"url": "localhost:9000"})", "Remote server at localhost"},
      {R"({"url": "https://", "command": "npx"})", "Remote server"},
      {R"({"url": "https://remote.dev", "command": "npx", "args": ["local"]})",
       "Remote server at remote.dev"},
      {R"({"url": 5, "command": "npx"})", "Local server"},
      {R"({"command": "npx"})", "Local server"},
      {R"("not an object")", "Local server"},
  };
  for (const auto& c : cases) EXPECT_EQ(mcp_server_location(entry(c.entry)), c.location) << c.entry;
}

TEST_F(McpText, WhatTheServerRuns) {
  struct Case {
    std::string entry;
    std::string command;
  } cases[] = {
      {R"({"command": "npx", "args": ["-y", 3, "", "server-x", null]})", "npx -y server-x"},
      {R"({"url": "https://remote.dev/mcp", "command": "npx"})", "https://remote.dev/mcp"},
      {R"({"command": "", "args": ["only-args"]})", "only-args"},
      {R"({"command": "npx", "args": "not-an-array"})", "npx"},
      {R"({"args": [1]})", ""},
      {R"({})", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mcp_server_command_text(entry(c.entry)), c.command) << c.entry;
  }
}

TEST_F(McpText, AUrlIsNotShortened) {
  std::string url = "https://remote.dev/" + std::string(400, 'p');
  EXPECT_EQ(mcp_server_command_text(entry(R"({"url": ")" + url + R"("})")), url);
  std::string arg(400, 'a');
  EXPECT_EQ(mcp_server_command_text(entry(R"({"command": ")" + arg + R"("})")),
            std::string(299, 'a') + "…");
}

TEST_F(McpText, NoTextShowsAUrlsUserOrPassword) {
  const std::string entries[] = {
      R"({"url": "https://alice:hunter2@mcp.example.com:8443/sse"})",
      R"({"url": "wss://alice:hunter2@mcp.example.com"})",
      R"({"command": "npx", "args": ["mcp-remote", "https://alice:hunter2@mcp.example.com/sse"]})",
      R"({"command": "npx", "args": ["--url=http://alice:hunter2@[::1]:80/"]})",
      // A password holding "@": everything up to the last "@" goes.
      R"({"url": "https://alice:hun@ter2@mcp.example.com/"})",
  };
  for (const auto& e : entries) {
    json::Value v = entry(e);
    for (const std::string& text : {mcp_server_command_text(v), mcp_server_location(v)}) {
      EXPECT_EQ(text.find("alice"), std::string::npos) << text;
      EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
      EXPECT_EQ(text.find("ter2"), std::string::npos) << text;
    }
  }
  EXPECT_EQ(mcp_server_command_text(entry(entries[0])), "https://mcp.example.com:8443/sse");
  EXPECT_EQ(mcp_server_command_text(entry(entries[2])),
            "npx mcp-remote https://mcp.example.com/sse");
}

TEST(WithoutUrlCredentials, LeavesEverythingElse) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"https://host.dev/@scope/pkg", "https://host.dev/@scope/pkg"},
      {"git@github.com:org/repo", "git@github.com:org/repo"},
      {"a https://u:p@x.dev b https://y.dev/?q=u@v", "a https://x.dev b https://y.dev/?q=u@v"},
      {"://u@host", "://u@host"},
      {"plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(without_url_credentials(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace velorin
