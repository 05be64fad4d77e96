#include "sessions/session_runner_mark.h"

#include "base/i18n.h"

namespace velorin {
namespace fs = std::filesystem;

fs::path session_runner_mark(const fs::path& sessions_file, std::string_view session_id) {
  return sessions_file.parent_path() / "running" / std::string(session_id);
}

Result<std::shared_ptr<const FileLock>, std::string> take_session_runner_mark(
    const fs::path& sessions_file, std::string_view session_id, std::string busy_error) {
  auto mark = lock_file_for_update(session_runner_mark(sessions_file, session_id),
                                   std::chrono::milliseconds(0));
  if (!mark) {
    if (mark.error().busy) return Err{std::move(busy_error)};
    return Err{translate("Cannot save Velorin projects and sessions to {}: {}", sessions_file,
                         mark.error().message())};
  }
  return std::make_shared<const FileLock>(std::move(*mark));
}

}  // namespace velorin
