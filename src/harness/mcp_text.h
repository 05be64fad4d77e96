#pragma once

// The texts the scan shows for an MCP server entry: what it runs and where
// it runs. A URL's user name and password never appear in them: an entry's
// URL often carries a token.

#include <string>
#include <string_view>

#include "base/json/json.h"

namespace velorin {

// A remote server ("url" a string): its URL, not shortened. Otherwise the
// "command" string followed by the string elements of "args", empty pieces
// dropped, joined with spaces and shortened to 300 characters; the empty
// text for an entry with neither. Every URL in the result is shown without
// its user information.
std::string mcp_server_command_text(const json::Value& entry);

// "Local server" without a "url" string, else "Remote server at {}" with the
// URL's host (an IPv6 host without its brackets, no port, no user), or
// "Remote server" when the host is empty. Translated.
std::string mcp_server_location(const json::Value& entry);

// The text with the user information ("user:password@") removed from the
// authority of every URL in it: the part after "scheme://" up to the next
// "/", "?" or "#", up to its last "@".
std::string without_url_credentials(std::string_view text);

}  // namespace velorin
