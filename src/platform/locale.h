#pragma once

#include <optional>
#include <string>

namespace velorin {

// The user's locale name for messages, from the first of LC_ALL, LC_MESSAGES
// and LANG that is set and not empty ("es_MX.UTF-8"); none when no locale is
// set.
std::optional<std::string> system_locale_name();

}  // namespace velorin
