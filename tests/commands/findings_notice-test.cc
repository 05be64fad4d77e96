/*
 * Checks how two sets of review states become at most one notice. `classify_finding` compares a
 * finding's previous and current state, `tally_findings` counts the resulting classes and keeps
 * the first title of each, and `findings_notice` turns those counters into a title, a body and a
 * level. `count_to_review` works apart from this chain and looks at current states only.
 */
#include "commands/findings_notice.h"

#include <gtest/gtest.h>

#include "support/findings.h"

namespace velorin {
namespace {

using R = ReviewState;
using C = FindingChange;
using testing::finding;

TEST(FindingsNotice, ClassifiesEveryPreviousAndCurrentState) {
  // An empty optional means that the finding was not there before, which differs from having been
  // there unreviewed: for a validatable finding the first is news and the second is not.
  const std::optional<R> absent;
  struct Case {
    bool validatable;
    std::optional<R> previous;
    R current;
    C want;
  };
  const Case cases[] = {
      // Findings that must be fixed: new only when they were not there.
      {false, absent, R::Unreviewed, C::NewError},
      {false, absent, R::Changed, C::NewError},
      {false, R::Unreviewed, R::Unreviewed, C::None},
      {false, R::Validated, R::Unreviewed, C::None},
      // Unreviewed now.
      {true, absent, R::Unreviewed, C::NewFinding},
      {true, R::Validated, R::Unreviewed, C::NewFinding},
      {true, R::Changed, R::Unreviewed, C::NewFinding},
      {true, R::Unreviewed, R::Unreviewed, C::None},
      // Changed now.
      {true, absent, R::Changed, C::Changed},
      {true, R::Unreviewed, R::Changed, C::Changed},
      {true, R::Validated, R::Changed, C::Changed},
      {true, R::Changed, R::Changed, C::None},
      // Validated now: never news.
      {true, absent, R::Validated, C::None},
      {true, R::Unreviewed, R::Validated, C::None},
      {true, R::Changed, R::Validated, C::None},
  };
  for (const auto& c : cases) {
    // An absent previous state is printed as -1, which keeps it apart from the real states in a
    // failure message.
    EXPECT_EQ(classify_finding(c.validatable, c.previous, c.current), c.want)
        << c.validatable << " " << (c.previous ? static_cast<int>(*c.previous) : -1) << " "
        << static_cast<int>(c.current);
  }
}

TEST(FindingsNotice, TalliesInOrderAndRemembersFirstTitles) {
  // The map has no order of its own, so the first titles can only follow the order of `now`.
  const std::unordered_map<std::string, R> previous = {{"kept-error", R::Unreviewed},
                                                       {"was-validated", R::Validated},
                                                       {"still-changed", R::Changed}};
  const std::vector<Finding> now = {
      finding("kept-error", "Old error", false, R::Unreviewed),
      finding("was-validated", "Came back", true, R::Unreviewed),
      finding("still-changed", "Still changed", true, R::Changed),
      finding("fresh-1", "Fresh one", true, R::Unreviewed),
      finding("edited", "Edited skill", true, R::Changed),
      finding("fresh-2", "Fresh two", true, R::Unreviewed),
  };
  // "Came back", "Fresh one" and "Fresh two" make three new findings. "Edited skill" was absent
  // and is Changed now, so it is the one change. The old error and the still changed finding add
  // nothing.
  const FindingTally t = tally_findings(previous, now);
  EXPECT_EQ(t.new_errors, 0u);
  EXPECT_EQ(t.new_findings, 3u);
  EXPECT_EQ(t.changed, 1u);
  EXPECT_EQ(t.first_new, "Came back");
  EXPECT_EQ(t.first_changed, "Edited skill");
  // Two or more new with one changed, no error: the changed one is the body
  // and nothing is shown.
  EXPECT_EQ(findings_notice(t), (FindingsNotice{"3 new · 1 changed", "Edited skill", 0}));
}

TEST(FindingsNotice, TitleBodyAndLevelByCounters) {
  struct Case {
    std::uint32_t errors, fresh, changed;
    std::optional<FindingsNotice> want;
  };
  // All three titles are filled in even where the counter is zero, so the body shows which counter
  // `findings_notice` went by.
  auto tally = [](const Case& c) {
    FindingTally t;
    t.new_errors = c.errors;
    t.new_findings = c.fresh;
    t.changed = c.changed;
    t.first_error = "E";
    t.first_new = "N";
    t.first_changed = "C";
    return t;
  };
  // Errors come first and hide the rest: 1 error, 4 new and 2 changed give just "1 new error" at
  // level 2. Without errors the level is 0, and a changed finding supplies the body even beside
  // new ones. A count of one takes the singular.
  const Case cases[] = {
      {0, 0, 0, std::nullopt},
      {1, 0, 0, FindingsNotice{"1 new error", "E", 2}},
      {1, 4, 2, FindingsNotice{"1 new error", "E", 2}},
      {3, 0, 1, FindingsNotice{"3 new errors", "E", 2}},
      {0, 2, 1, FindingsNotice{"2 new · 1 changed", "C", 0}},
      {0, 0, 1, FindingsNotice{"1 changed finding", "C", 0}},
      {0, 0, 5, FindingsNotice{"5 changed findings", "C", 0}},
      {0, 1, 0, FindingsNotice{"1 new finding", "N", 0}},
      {0, 7, 0, FindingsNotice{"7 new findings", "N", 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(findings_notice(tally(c)), c.want) << c.errors << " " << c.fresh << " " << c.changed;
  }
}

TEST(FindingsNotice, CountsWhatWaitsForReview) {
  const std::vector<Finding> findings = {
      finding("a", "validated", true, R::Validated),
      finding("b", "open", true, R::Unreviewed),
      finding("c", "must fix", false, R::Unreviewed),
  };
  // "open" and "must fix" count and "validated" does not, so a finding that cannot be validated
  // still waits for review.
  EXPECT_EQ(count_to_review(findings), 2u);
  EXPECT_EQ(count_to_review({}), 0u);
}

}  // namespace
}  // namespace velorin
