#pragma once

// Running sessions whose record vanished from sessions.json (the file was
// deleted, or put back from an older copy): the store keeps each record
// aside as it follows the file, and they are recorded again here, so that
// a running session is never taken for another record. When the file names
// another session by a running one's id, the running one's live entry is
// dropped and its terminal listed.

#include <chrono>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/file_lock.h"
#include "sessions/session_store.h"

namespace velorin {

// Running sessions whose mark another process holds now (its file was
// deleted, and that process took the new one first) are no longer this
// process's to record: their live entries are dropped and their terminals
// listed among the taken-over connections. Every other mark is kept on the file
// at its path.
void drop_runs_taken_elsewhere(SessionStore& store);

// Records the vanished running sessions again (their marks kept first), each under its own id and
// space where the file holds neither for something else (else its live
// entry is dropped and its terminal listed among the lost connections),
// and writes the id counter back when the file's is below the highest seen.
Status<std::string> restore_vanished_records(SessionStore& store,
                                             std::chrono::milliseconds lock_bound = kLockWaitBound);

// The terminals of the lost connections, taken out of the store.
std::vector<std::string> take_lost_connections(SessionStore& store);

// The terminals whose session another process took over, taken out of the
// store.
std::vector<std::string> take_taken_over_connections(SessionStore& store);

}  // namespace velorin
