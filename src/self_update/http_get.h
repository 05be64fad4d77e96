#pragma once

// One HTTP GET for the updater, through libcurl: the system's trust store,
// the proxy from the environment, redirects followed, one time-out over the
// whole request including the body.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velorin {

struct HttpRequest {
  std::string url;
  std::string accept;      // the Accept header
  std::string user_agent;
  std::chrono::milliseconds timeout{30000};
};

struct HttpReply {
  long status = 0;
  // The Content-Length header read as a plain decimal number (a leading "+"
  // allowed); none when absent or anything else.
  std::optional<std::uint64_t> content_length;
  std::string body;
};

// Called with each piece of a 2xx reply's body before it is appended.
using BodyPiece = std::function<void(std::string_view piece, const HttpReply& so_far)>;

// Sends the request. A reply of any status is a reply; the error (English)
// is for a request that produced none (no connection, time-out, a broken
// stream).
Result<HttpReply> http_get(const HttpRequest& request, const BodyPiece& on_piece = {});

// The Content-Length value as a size: decimal digits with an optional
// leading "+", nothing else; none otherwise.
std::optional<std::uint64_t> read_content_length(std::string_view value);

}  // namespace velorin
