#pragma once

// The mark of a running session: a process that runs a session's agent
// holds a lock of its own for it, so that another process can tell, and
// refuses to remove the record or to run the session a second time.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/file_lock.h"

namespace velorin {

// The mark a process holds while it runs the session `session_id`: the
// lock of "<sessions folder>/running/<id>", beside `sessions_file`
// (sessions.json).
std::filesystem::path session_runner_mark(const std::filesystem::path& sessions_file,
                                          std::string_view session_id);

// Takes the session's mark for this process, without waiting; fails with
// `busy_error` when another holds it.
Result<std::shared_ptr<const FileLock>, std::string> take_session_runner_mark(
    const std::filesystem::path& sessions_file, std::string_view session_id,
    std::string busy_error);

}  // namespace velorin
