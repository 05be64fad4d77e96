/*
 * Counts what entries weigh against two allowances, one for a single source and one shared by the
 * whole scan. An entry is kept only when both have room, and the first shortage decides which
 * refusal text is given.
 */
#include "scan/entry_limits.h"

#include "base/i18n.h"

namespace velorin {

std::size_t entry_weight(const Item& item) {
  // An id of 20 bytes, a name of 10 and a path of 40 weigh 512 + 70 = 582.
  std::size_t weight = kEntryWeight + item.id.size() + item.name.size() + item.path.size();
  if (item.link_target) weight += item.link_target->size();
  if (item.owner_label) weight += item.owner_label->size();
  if (item.description) weight += item.description->size();
  return weight;
}

bool ScanEntryBudget::take(std::size_t weight) {
  std::size_t left = left_.load(std::memory_order_relaxed);
  while (left >= weight) {
    // A failed exchange reloads `left`, so the loop checks the room again before retrying and the
    // count cannot wrap below zero.
    if (left_.compare_exchange_weak(left, left - weight, std::memory_order_relaxed)) return true;
  }
  return false;
}

bool SourceEntries::admit(const Item& item) {
  return admit(entry_weight(item));
}

bool SourceEntries::admit(std::size_t weight) {
  if (full_ != Full::No) return false;
  if (weight > left_) {
    full_ = Full::Source;
    return false;
  }
  // Asked last, so an entry its source refuses takes nothing from the shared budget.
  if (scan_ && !scan_->take(weight)) {
    full_ = Full::Scan;
    return false;
  }
  left_ -= weight;
  ++kept_;
  return true;
}

void SourceEntries::left_unread() {
  if (full_ == Full::No) full_ = Full::Source;
}

std::optional<std::string> SourceEntries::refusal() const {
  switch (full_) {
    case Full::No:
      return std::nullopt;
    case Full::Source:
      return translate(
          "too many entries or too long names for one file or folder: the scan shows only the "
          "first {}",
          kept_);
    case Full::Scan:
      return translate(
          "the scan holds too many entries in all: of these it shows only the first {}", kept_);
  }
  return std::nullopt;
}

}  // namespace velorin
