#pragma once

// Whether a stored session can be resumed, and with which id. The id goes
// on the agent's command line, so only plain ids are passed on: a text that
// starts with "-" would be read as an option, and anything but letters,
// digits, "-", "_" and "." has no business in an id.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "records/sessions_db.h"

namespace velorin {

// Non-empty, not starting with "-", only ASCII letters and digits, "-", "_"
// and ".".
bool is_safe_resume_id(std::string_view id);

// None for a session never started (it starts fresh); the session id to
// resume; or the translated reason it cannot be resumed: no transcript
// file, no session id, or an id that is not safe to pass on.
Result<std::optional<std::string>, std::string> check_resume(const SessionRecord& record);

}  // namespace velorin
