/*
 * Checks that join_agent_names keeps the order of the hosts it gets and puts commas between their
 * display names, except before the last, where the language's word for "and" stands.
 */
#include "harness/agent_names.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/i18n.h"

namespace velorin {
namespace {

TEST(JoinAgentNames, DisplayNamesInTheGivenOrder) {
  set_current_language(MessageLanguage::English);
  struct Case {
    std::vector<Host> hosts;
    std::string text;
  } cases[] = {
      {{}, ""},
      {{Host::Codex}, "Codex"},
      {{Host::Omp, Host::Claude}, "OMP and Claude Code"},
      {{Host::Claude, Host::Codex, Host::Omp}, "Claude Code, Codex and OMP"},
  };
  for (const auto& c : cases) EXPECT_EQ(join_agent_names(c.hosts), c.text);

  set_current_language(MessageLanguage::Spanish);
  EXPECT_EQ(join_agent_names(std::vector<Host>{Host::Claude, Host::Omp}), "Claude Code y OMP");
  // The language outlives this test, so English is set back.
  set_current_language(MessageLanguage::English);
}

}  // namespace
}  // namespace velorin
