/*
 * Builds the entry of a starting session, choosing its first state by agent and leaving
 * connection, update time and runner mark empty.
 */
#include "sessions/live_session.h"

#include <utility>

namespace velorin {

LiveSession new_live_session(Host agent, std::optional<std::filesystem::path> status_file,
                             std::chrono::system_clock::time_point started_at) {
  LiveSession entry;
  entry.status_file = std::move(status_file);
  entry.started_at = started_at;
  entry.state = agent == Host::Omp ? SessionState::Unknown : SessionState::Running;
  return entry;
}

}  // namespace velorin
