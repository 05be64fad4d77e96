#pragma once

// What a background scan tells the user about its findings: each finding of
// the new Snapshot is compared with its state in the previous one, and the
// counts make the notification's title.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "records/finding.h"

namespace velorin {

// How a finding of a new Snapshot counts against its review state in the
// previous one (none: it was not there).
enum class FindingChange { None, NewError, NewFinding, Changed };

FindingChange classify_finding(bool validatable, std::optional<ReviewState> previous,
                               ReviewState current);

// The three counters over a new Snapshot's findings, each with the title of
// the first finding it counted.
struct FindingTally {
  std::uint32_t new_errors = 0;
  std::uint32_t new_findings = 0;
  std::uint32_t changed = 0;
  std::string first_error;
  std::string first_new;
  std::string first_changed;
};

FindingTally tally_findings(const std::unordered_map<std::string, ReviewState>& previous,
                            const std::vector<Finding>& findings);

// The notification of a tally: none when every counter is 0. Level 2 (shown
// when the user allows findings notifications) with a new error, else 0
// (never shown).
struct FindingsNotice {
  std::string title;
  std::string body;
  std::uint8_t level = 0;
  bool operator==(const FindingsNotice&) const = default;
};

std::optional<FindingsNotice> findings_notice(const FindingTally& tally);

// The findings that wait for the user: those that cannot be validated and
// the validatable ones not validated.
std::size_t count_to_review(const std::vector<Finding>& findings);

}  // namespace velorin
