/*
 * Claims the id under the store lock, stops the terminal with that lock released, then locks again
 * to delete the record and drop the claim.
 */
#include "sessions/session_removal.h"

#include <mutex>
#include <optional>

#include "base/i18n.h"

namespace velorin {

Status<std::string> remove_session(SessionsState& state, const std::string& id) {
  SharedSessionStore& shared = *state.store;
  std::optional<std::string> connection;
  {
    std::lock_guard guard(shared.lock);
    SessionStore& store = shared.store;
    follow_sessions_file(store);
    if (auto error = store_error(store)) return Err{*error};
    if (!store.db.sessions.contains(id)) return Err{translate("Session no longer exists")};
    // A failed insert means another caller holds the claim, so this return must leave it in place.
    if (!store.changing.insert(id).second) {
      return Err{translate("This session is already changing state")};
    }
    if (auto entry = store.running.find(id); entry != store.running.end()) {
      // Copied out, since the entry may be gone once the lock is released.
      connection = entry->second.connection_id;
    }
  }
  if (connection) {
    if (auto stopped = stop_terminal(*state.terminals, *connection); !stopped) {
      // The record stays, and dropping the claim lets the removal be tried again.
      std::lock_guard guard(shared.lock);
      shared.store.changing.erase(id);
      return Err{stopped.error()};
    }
  }
  std::lock_guard guard(shared.lock);
  auto removed = remove_session_record(shared.store, id);
  shared.store.changing.erase(id);
  return removed;
}

}  // namespace velorin
