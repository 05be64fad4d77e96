/*
 * Sorts a stored session into one of three results: start fresh, resume under its saved id, or
 * refuse with a translated reason. The transcript is checked before the id, so a record lacking
 * both is refused for the transcript.
 */
#include "sessions/resume_check.h"

#include <sys/stat.h>

#include "base/i18n.h"
#include "platform/file_kind.h"
#include "records/host.h"

namespace velorin {

bool is_safe_resume_id(std::string_view id) {
  if (id.empty() || id.front() == '-') return false;
  for (char c : id) {
    // Spelled-out ranges keep the locale out of it, and the bytes of a letter such as "é" fail.
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '_' || c == '.';
    if (!plain) return false;
  }
  return true;
}

Result<std::optional<std::string>, std::string> check_resume(const SessionRecord& record) {
  if (!record.started) return std::optional<std::string>();
  // A path with an embedded NUL is turned away before the file check, since a system call would
  // take it as ending there.
  if (record.session_file && record.session_file->find('\0') == std::string::npos &&
      is_file_following_links(*record.session_file)) {
    if (!record.session_id || record.session_id->empty()) {
      return Err{translate("This saved session has no {} session ID to resume.",
                           host_label(record.agent))};
    }
    if (!is_safe_resume_id(*record.session_id)) {
      return Err{translate(
          "This saved {} session ID cannot be resumed: a session ID may hold only letters, "
          "digits, \"-\", \"_\" and \".\", and may not start with \"-\".",
          host_label(record.agent))};
    }
    return std::optional<std::string>(*record.session_id);
  }
  return Err{
      translate("This session has no saved {} transcript to resume. Create a new session instead.",
                host_label(record.agent))};
}

}  // namespace velorin
