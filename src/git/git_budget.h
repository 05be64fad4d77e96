#pragma once

// The time all git children of one folder's reading may take together: the
// look-up of its filter drivers, its state, its last commit, its worktrees
// and its latest tag. A repository can make every git command slow (a
// configuration of hundreds of megabytes, a pipe where git reads a file),
// and however many children reading it takes, it costs the scan this much
// at most.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace velorin {

inline constexpr std::chrono::seconds kGitBudget{20};

// The clock a budget is measured with.
using GitClock = std::function<std::chrono::steady_clock::time_point()>;

class GitBudget {
 public:
  explicit GitBudget(std::chrono::milliseconds total = kGitBudget,
                     GitClock clock = std::chrono::steady_clock::now)
      : clock_(std::move(clock)), deadline_(clock_() + total) {}

  // The time left; zero once it is spent.
  std::chrono::milliseconds left() const {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - clock_());
    return std::max(left, std::chrono::milliseconds::zero());
  }

  // The memory bound of each of the folder's git children, where the
  // reading was given a share smaller than the usual one (run_git.h).
  std::optional<std::uint64_t> data_limit() const { return data_limit_; }
  GitBudget& with_data_limit(std::optional<std::uint64_t> limit) {
    data_limit_ = limit;
    return *this;
  }

 private:
  GitClock clock_;
  std::chrono::steady_clock::time_point deadline_;
  std::optional<std::uint64_t> data_limit_;
};

}  // namespace velorin
