#include "harness/hooks_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/i18n.h"

namespace velorin {
// Shown by failing expectations.
void PrintTo(const HookEntry& h, std::ostream* os) {
  *os << "{" << h.event << ", " << (h.matcher ? *h.matcher : "<none>") << ", " << h.command << "}";
}

namespace {

json::Value parse_hooks_json(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? *v : json::Value();
}

TEST(ListHooks, ReadsEveryLayoutTheAgentsWrite) {
  const json::Value hooks = parse_hooks_json(R"({
    "PreToolUse": [
      {"matcher": "Bash", "hooks": [{"type": "command", "command": "guard.sh"},
                                    {"type": "prompt", "prompt": "Check it"}]},
      {"matcher": "", "hooks": [{"command": "any.sh"}]},
      {"matcher": "Edit", "hooks": []}
    ],
    "Stop": {"command": "single-group.sh"},
    "Notification": "notify-send hi",
    "SessionStart": [],
    "PostToolUse": [{"hooks": [{"command": ["not", "text"], "type": "command"}]}],
    "SubagentStop": {"matcher": 7, "hooks": "not-an-array", "prompt": 3}
  })");
  const std::vector<HookEntry> expected = {
      {"PreToolUse", "Bash", "guard.sh"},
      {"PreToolUse", "Bash", "Check it"},
      {"PreToolUse", std::nullopt, "any.sh"},
      {"Stop", std::nullopt, "single-group.sh"},
      {"Notification", std::nullopt, "\"notify-send hi\""},
      {"PostToolUse", std::nullopt, R"({"command":["not","text"],"type":"command"})"},
      {"SubagentStop", std::nullopt, R"({"hooks":"not-an-array","matcher":7,"prompt":3})"},
  };
  EXPECT_EQ(list_hooks(hooks), expected);
}

TEST(ListHooks, NothingFromAValueThatIsNoObject) {
  EXPECT_TRUE(list_hooks(parse_hooks_json(R"([{"command": "x"}])")).empty());
  EXPECT_TRUE(list_hooks(parse_hooks_json("null")).empty());
}

TEST(HookCommandText, CommandDecidesBeforePrompt) {
  struct Case {
    std::string hook, text;
  } cases[] = {
      {R"({"command": "a.sh", "prompt": "p"})", "a.sh"},
      {R"({"prompt": "p"})", "p"},
      // A command that is not text decides too: the whole hook is shown.
      {R"({"prompt": "p", "command": null})", R"({"command":null,"prompt":"p"})"},
      {R"({"type": "x"})", R"({"type":"x"})"},
      {"42", "42"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(hook_command_text(parse_hooks_json(c.hook)), c.text) << c.hook;
}

TEST(HookEventPhrase, KnownEventsAndWordsForOthers) {
  set_current_language(MessageLanguage::English);
  struct Case {
    std::string event, phrase;
  } cases[] = {
      {"Stop", "when it stops"},
      {"StopFailure", "when it stops after an error"},
      {"PreToolUse", "before each tool runs"},
      {"PostToolUse", "after each tool runs"},
      {"UserPromptSubmit", "when you send a prompt"},
      {"PreCompact", "before it compacts the conversation"},
      {"PermissionRequest", "when it asks for permission"},
      {"Notification", "when it sends a notification"},
      {"SessionStart", "when a session starts"},
      {"SessionEnd", "when a session ends"},
      {"SubagentStart", "when a subagent starts"},
      {"SubagentStop", "when a subagent stops"},
      {"stop", "on stop"},
      {"TaskCompleted", "on task completed"},
      {"pre_merge-check", "on pre merge check"},
      {"MCPServerReady", "on mcpserver ready"},
      {"  after__Build2Done- ", "on after build2 done"},
      {"ÉtéFini", "on été fini"},
  };
  for (const auto& c : cases) EXPECT_EQ(hook_event_phrase(c.event), c.phrase) << c.event;

  set_current_language(MessageLanguage::Spanish);
  EXPECT_EQ(hook_event_phrase("Stop"), "cuando se detiene");
  EXPECT_EQ(hook_event_phrase("TaskCompleted"), "en task completed");
  set_current_language(MessageLanguage::English);
}

TEST(HookRemoval, OffersToRemoveTheToolsHooks) {
  EXPECT_EQ(hook_removal("/home/u/.claude/settings.json", "ralph"),
            Removal::hooks("/home/u/.claude/settings.json", ".ralph", "ralph"));
}

}  // namespace
}  // namespace velorin
