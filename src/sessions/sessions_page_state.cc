/*
 * Copies the store's revision and running sessions into a comparable value; `running` keeps the
 * store's iteration order, which counts in the comparison.
 */
#include "sessions/sessions_page_state.h"

#include "sessions/session_store.h"

namespace velorin {

SessionsPageState sessions_page_state(const SessionStore& store) {
  SessionsPageState state;
  state.revision = store.revision;
  state.running.reserve(store.running.size());
  for (const auto& [id, entry] : store.running) {
    state.running.push_back({id, entry.state, entry.connection_id});
  }
  return state;
}

}  // namespace velorin
