/*
 * Tries the environment variables by precedence; an empty LC_ALL falls through to LC_MESSAGES,
 * then to LANG.
 */
#include "platform/locale.h"

#include <cstdlib>

namespace velorin {

std::optional<std::string> system_locale_name() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return std::string(value);
  }
  return std::nullopt;
}

}  // namespace velorin
