/*
 * Swaps the process environment for a made-up one and checks which entries child_environment would
 * hand to a child. The inherited entries come first, less the dropped names, and the pairs are
 * then laid over them; the result is compared as an ordered list, so positions count as well as
 * values.
 */
#include "platform/child_setup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

extern char** environ;

namespace velorin {
namespace {

// Stands in for this process's environment while it lives, so that a test
// can give it what setenv cannot make: the same name twice.
class ScopedEnviron {
 public:
  // The pointers lead into the strings held by entries_, so that vector must not change once they
  // are taken. The closing null marks the end of the environment for whoever walks it.
  explicit ScopedEnviron(std::vector<std::string> entries) : entries_(std::move(entries)) {
    for (std::string& entry : entries_) pointers_.push_back(entry.data());
    pointers_.push_back(nullptr);
    saved_ = environ;
    environ = pointers_.data();
  }
  ~ScopedEnviron() { environ = saved_; }
  // A copy would put the saved environment back a second time, at a moment of its own, and hold
  // pointers into the strings of the first object.
  ScopedEnviron(const ScopedEnviron&) = delete;
  ScopedEnviron& operator=(const ScopedEnviron&) = delete;

 private:
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
  char** saved_ = nullptr;
};

// Place and value are settled separately. With A=1 inherited and the pairs N=first, A=x, N=second,
// A=y, the name A keeps its inherited place and N gets one place after it, while each takes its
// last value: A=y, N=second.
TEST(ChildEnvironment, PairsApplyInOrderOverTheInheritedEntries) {
  struct Case {
    const char* name;
    std::vector<std::string> inherited;
    EnvPairs pairs;
    std::vector<std::string> expected;
  } cases[] = {
      {"nothing to apply", {"A=1", "B=2"}, {}, {"A=1", "B=2"}},
      {"a pair replaces its entry in place", {"A=1", "B=2"}, {{"A", "9"}}, {"A=9", "B=2"}},
      {"new names follow in the pairs' order",
       {"A=1"},
       {{"Z", "1"}, {"C", "2"}},
       {"A=1", "Z=1", "C=2"}},
      {"a later pair of a name outranks an earlier one",
       {"A=1"},
       {{"N", "first"}, {"A", "x"}, {"N", "second"}, {"A", "y"}},
       {"A=y", "N=second"}},
      {"a named name inherited twice is left once",
       {"A=1", "B=2", "A=3"},
       {{"A", "9"}},
       {"A=9", "B=2"}},
      {"an unnamed name inherited twice is left as it is",
       {"A=1", "B=2", "A=3"},
       {{"B", "9"}},
       {"A=1", "B=9", "A=3"}},
      {"a name is the whole text before the first '='",
       {"AB=1", "A=2=3"},
       {{"A", "x"}},
       {"AB=1", "A=x"}},
      {"an empty value is a value", {"A=1"}, {{"A", ""}}, {"A="}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScopedEnviron inherited(c.inherited);
    EXPECT_EQ(child_environment(c.pairs), c.expected);
  }
}

TEST(ChildEnvironment, DroppedNamesAreNotPassedOnButPairsStillAre) {
  const ScopedEnviron inherited({"GIT_DIR=/elsewhere", "HOME=/home/ann", "GIT_INDEX_FILE=x"});
  // The filter sees names without their values and applies to inherited entries only.
  // GIT_CONFIG_COUNT matches it too, yet passes because it comes from a pair.
  const auto is_git = [](std::string_view name) { return name.starts_with("GIT_"); };
  EXPECT_EQ(child_environment({{"GIT_CONFIG_COUNT", "0"}}, is_git),
            (std::vector<std::string>{"HOME=/home/ann", "GIT_CONFIG_COUNT=0"}));
}

}  // namespace
}  // namespace velorin
