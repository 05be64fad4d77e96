/*
 * Searches the snapshot's hosts and then its projects through one shared template; items without a
 * removal never match, and the first equal one ends the search.
 */
#include "removal/offers.h"

namespace velorin {

namespace {

template <class Owners>
bool offered_in(const Owners& owners, const Removal& removal) {
  for (const auto& owner : owners) {
    for (const auto& item : owner.items) {
      if (item.removal && *item.removal == removal) return true;
    }
  }
  return false;
}

}  // namespace

bool removal_offered_by_items(const Snapshot& snapshot, const Removal& removal) {
  return offered_in(snapshot.hosts, removal) || offered_in(snapshot.projects, removal);
}

}  // namespace velorin
