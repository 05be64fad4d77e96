#include "sessions/vanished_records.h"

#include <algorithm>
#include <utility>

namespace velorin {

void drop_runs_taken_elsewhere(SessionStore& store) {
  std::vector<std::string> taken;
  for (const auto& [id, entry] : store.running) {
    if (entry.runner_mark && !entry.runner_mark->keep()) taken.push_back(id);
  }
  for (const std::string& id : taken) drop_live_entry(store, id, LiveEntryLoss::TakenOver);
}

Status<std::string> restore_vanished_records(SessionStore& store,
                                             std::chrono::milliseconds lock_bound) {
  if (store.load_error) return {};
  // A record that vanished went with the mark's file, most likely: the mark
  // is on the file at its path again before the record is, so that no
  // other process can take the session once its record is back.
  drop_runs_taken_elsewhere(store);
  if (store.vanished.empty() && store.db.next_id >= store.highest_next_id) return {};
  std::vector<std::string> lost;
  auto restored = change_sessions_file(
      store,
      [&](Database& db) -> Status<std::string> {
        lost.clear();
        for (const auto& [id, aside] : store.vanished) {
          if (auto now = db.sessions.find(id); now != db.sessions.end()) {
            if (!same_session(aside.record, now->second)) lost.push_back(id);
            continue;
          }
          auto space = db.spaces.find(aside.record.space_id);
          if (space == db.spaces.end()) {
            // Its space comes back with it, unless the file links the same
            // folder under another id meanwhile.
            const bool linked_elsewhere =
                !aside.space || std::any_of(db.spaces.begin(), db.spaces.end(), [&](const auto& s) {
                  return space_identity(s.second) == space_identity(*aside.space);
                });
            if (linked_elsewhere) {
              lost.push_back(id);
              continue;
            }
            db.spaces.emplace(aside.space->id, *aside.space);
          } else if (!aside.space ||
                     space_identity(space->second) != space_identity(*aside.space)) {
            lost.push_back(id);
            continue;
          }
          db.sessions.emplace(id, aside.record);
        }
        return {};
      },
      lock_bound);
  if (!restored) return restored;
  for (const std::string& id : lost) drop_live_entry(store, id);
  store.vanished.clear();
  return {};
}

std::vector<std::string> take_lost_connections(SessionStore& store) {
  return std::exchange(store.lost_connections, {});
}

std::vector<std::string> take_taken_over_connections(SessionStore& store) {
  return std::exchange(store.taken_over_connections, {});
}

}  // namespace velorin
