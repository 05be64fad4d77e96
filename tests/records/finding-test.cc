/*
 * Pins the JSON of findings and their scopes as exact texts. A scope writes its kind and then one
 * key that depends on the kind, and a finding embeds its scope as an object.
 */
#include "records/finding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velorin {
namespace {

TEST(FindingScopeEncoding, KindThenItsOneKey) {
  // A global scope without a host still writes the host key, as null, so its shape is the same
  // with and without one.
  const std::vector<std::pair<FindingScope, std::string>> cases = {
      {FindingScope::global(), R"({"kind":"global","host":null})"},
      {FindingScope::global(Host::Codex), R"({"kind":"global","host":"codex"})"},
      {FindingScope::project("code/site"), R"({"kind":"project","projectId":"code/site"})"},
      {FindingScope::foreign(".gemini"), R"({"kind":"foreign","toolId":".gemini"})"},
  };
  for (const auto& [scope, json_text] : cases) {
    EXPECT_EQ(json::encode_compact(scope), json_text);
  }
  EXPECT_EQ(json::encode_pretty(FindingScope::global()),
            "{\n  \"kind\": \"global\",\n  \"host\": null\n}");
}

TEST(FindingEncoding, UnreviewedFindingWritesNullsInPlace) {
  // Paths, review, the validation time, the note and the removal are left unset, so the
  // expectation also fixes their defaults: an empty list, "unreviewed" and nulls, with no key
  // dropped.
  Finding f{
      .id = "global|claudeShadowsAgents|AGENTS.md",
      .scope = FindingScope::global(),
      .category = FindingCategory::ClaudeShadowsAgents,
      .severity = Severity::Warning,
      .title = "CLAUDE.md hides AGENTS.md",
      .detail = "",
      .hash = "00",
      .validatable = true,
  };
  EXPECT_EQ(json::encode_compact(f),
            R"({"id":"global|claudeShadowsAgents|AGENTS.md","scope":{"kind":"global","host":null},)"
            R"("category":"claudeShadowsAgents","severity":"warning",)"
            R"("title":"CLAUDE.md hides AGENTS.md","detail":"","paths":[],"hash":"00",)"
            R"("review":"unreviewed","validatable":true,"validatedAt":null,"note":null,)"
            R"("removal":null})");
}

}  // namespace
}  // namespace velorin
