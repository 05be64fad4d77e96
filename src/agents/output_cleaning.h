#pragma once

// What is left of a tool run's output for people to read: the lines an
// installer shows live, and the outputs a log file keeps.

#include <optional>
#include <string>
#include <string_view>

namespace velorin {

// The text without the Unicode white space at its end (line breaks
// included); the start is kept as it is.
std::string_view trim_end_unicode(std::string_view text);

// One line of an installer's output as the page shows it. `line` comes from
// the streaming runner: escape sequences removed, the line feed still on
// it. A progress display redraws its line after carriage returns, so only
// the last part that is not blank is kept, without trailing white space.
// None when nothing visible is left.
std::optional<std::string> shown_output_line(std::string_view line);

}  // namespace velorin
