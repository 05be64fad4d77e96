/*
 * Compares a scan's findings with their earlier review states and words one notification from the
 * result. classify_finding judges a single finding, tally_findings counts the verdicts and keeps
 * the first title of each kind, and findings_notice turns the tally into text. count_to_review
 * stands apart: it looks at the current states only.
 */
#include "commands/findings_notice.h"

#include "base/i18n.h"

namespace velorin {

FindingChange classify_finding(bool validatable, std::optional<ReviewState> previous,
                               ReviewState current) {
  // A finding that must be fixed is news only the first time it appears.
  if (!validatable) return previous ? FindingChange::None : FindingChange::NewError;
  switch (current) {
    case ReviewState::Validated:
      return FindingChange::None;
    case ReviewState::Unreviewed:
      // A finding that was Validated or Changed and is now Unreviewed counts as new again, just
      // like one that was absent before.
      return previous == ReviewState::Unreviewed ? FindingChange::None : FindingChange::NewFinding;
    case ReviewState::Changed:
      return previous == ReviewState::Changed ? FindingChange::None : FindingChange::Changed;
  }
  return FindingChange::None;
}

FindingTally tally_findings(const std::unordered_map<std::string, ReviewState>& previous,
                            const std::vector<Finding>& findings) {
  FindingTally tally;
  for (const auto& f : findings) {
    std::optional<ReviewState> before;
    // A finding missing from the previous states leaves this empty, which is how classify_finding
    // recognizes a first appearance.
    if (auto it = previous.find(f.id); it != previous.end()) before = it->second;
    switch (classify_finding(f.validatable, before, f.review)) {
      case FindingChange::NewError:
        // The counter is tested before it grows, so only the first error's title is kept.
        if (tally.new_errors++ == 0) tally.first_error = f.title;
        break;
      case FindingChange::NewFinding:
        if (tally.new_findings++ == 0) tally.first_new = f.title;
        break;
      case FindingChange::Changed:
        if (tally.changed++ == 0) tally.first_changed = f.title;
        break;
      case FindingChange::None:
        break;
    }
  }
  return tally;
}

std::optional<FindingsNotice> findings_notice(const FindingTally& t) {
  if (t.new_errors == 0 && t.new_findings == 0 && t.changed == 0) return std::nullopt;
  FindingsNotice notice;
  // Errors take the whole title: 2 errors and 3 changed findings give "2 new errors", without the
  // changed ones.
  if (t.new_errors == 1) {
    notice.title = translate("1 new error");
  } else if (t.new_errors > 1) {
    notice.title = translate("{} new errors", t.new_errors);
  } else if (t.new_findings > 0 && t.changed > 0) {
    notice.title = translate("{} new · {} changed", t.new_findings, t.changed);
  } else if (t.new_findings == 0) {
    // The changed count is at least 1 here, since an all-zero tally has already returned.
    notice.title = t.changed == 1 ? translate("1 changed finding")
                                  : translate("{} changed findings", t.changed);
  } else {
    notice.title = t.new_findings == 1 ? translate("1 new finding")
                                       : translate("{} new findings", t.new_findings);
  }
  // The body is a finding's own title, already in the user's words.
  if (t.new_errors > 0) {
    notice.body = t.first_error;
  } else if (t.changed > 0) {
    // Changed goes before new: with 2 new and 1 changed, the title counts both and the body names
    // the changed one.
    notice.body = t.first_changed;
  } else {
    notice.body = t.first_new;
  }
  notice.level = t.new_errors > 0 ? 2 : 0;
  return notice;
}

std::size_t count_to_review(const std::vector<Finding>& findings) {
  std::size_t n = 0;
  for (const auto& f : findings) {
    // A finding that cannot be validated counts whatever its review state.
    if (!f.validatable || f.review != ReviewState::Validated) ++n;
  }
  return n;
}

}  // namespace velorin
