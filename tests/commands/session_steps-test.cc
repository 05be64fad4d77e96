#include "commands/session_steps.h"

#include <gtest/gtest.h>

#include <thread>

namespace velorin {
namespace {

std::vector<std::shared_ptr<StopSlot>> slots(int n) {
  std::vector<std::shared_ptr<StopSlot>> v;
  for (int i = 0; i < n; ++i) v.push_back(std::make_shared<StopSlot>());
  return v;
}

TEST(SessionSteps, QuitJoinsTheFailuresInOrder) {
  struct Case {
    std::vector<std::optional<std::string>> stops;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {{std::nullopt, std::nullopt}, std::nullopt},
      {{"A", std::nullopt, "B"}, "A\nB"},
      {{std::nullopt, "only"}, "only"},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto v = slots(static_cast<int>(c.stops.size()));
    for (std::size_t i = 0; i < v.size(); ++i) v[i]->fill(c.stops[i]);
    EXPECT_EQ(wait_all_terminals_stopped(v), c.want);
  }
}

TEST(SessionSteps, WaitsUntilTheOwnerThreadFillsEachSlot) {
  // The owner threads fill the slots in reverse order; every one is waited
  // for, and the texts still come in the order of the slots.
  auto v = slots(3);
  std::thread owner([v] {
    v[2]->fill("third");
    v[1]->fill(std::nullopt);
    v[0]->fill("first");
    v[0]->fill("ignored: a slot is filled once");
  });
  EXPECT_EQ(wait_all_terminals_stopped(v), "first\nthird");
  owner.join();
  EXPECT_EQ(wait_terminal_stopped(*v[0]), "first");
}

}  // namespace
}  // namespace velorin
