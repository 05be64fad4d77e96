#pragma once

// The id counter kept beside the sessions file ("sessions.json.next-id"):
// the highest "nextId" any process wrote as it handed out an id (a change
// that hands out none leaves it). It outlives the file being deleted or put
// back from an older copy, so that no id is handed out twice.
// Read and written only under the sessions file's lock.

#include <cstdint>
#include <filesystem>

#include "base/os_error.h"
#include "base/result.h"

namespace velorin {

// The counter's file beside `sessions_file`.
std::filesystem::path session_id_counter_path(const std::filesystem::path& sessions_file);

// The counter beside `sessions_file`; a missing or garbled counter counts
// as none (0).
std::uint64_t read_session_id_counter(const std::filesystem::path& sessions_file);

// Writes `next_id` as the counter beside `sessions_file`.
Status<OsError> write_session_id_counter(const std::filesystem::path& sessions_file,
                                         std::uint64_t next_id);

}  // namespace velorin
