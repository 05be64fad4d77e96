#pragma once

// Removing a session record, with its running terminal stopped first.

#include <string>

#include "base/result.h"
#include "sessions/sessions_state.h"

namespace velorin {

// Stops the session's terminal first when it runs, then removes its record.
// The session stays in the changing set meanwhile, so no start or second
// removal gets in between; it leaves the set whatever the outcome.
Status<std::string> remove_session(SessionsState& state, const std::string& id);

}  // namespace velorin
