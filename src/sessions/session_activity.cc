/*
 * Updates the map of runs under its own lock; noting an id again replaces its run, and ending an
 * unknown id does nothing.
 */
#include "sessions/session_activity.h"

#include <utility>

namespace velorin {

void note_session_run(SessionActivity& activity, const std::string& id, SessionActivity::Run run) {
  std::lock_guard guard(activity.lock);
  activity.runs.insert_or_assign(id, std::move(run));
}

void note_session_end(SessionActivity& activity, const std::string& id) {
  std::lock_guard guard(activity.lock);
  activity.runs.erase(id);
}

}  // namespace velorin
