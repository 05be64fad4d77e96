#pragma once

// One HTTP GET for the updater, through libcurl: the system's trust store,
// the proxy from the environment, redirects followed, one time-out over the
// whole request including the body (the transfer is ended within a moment
// of it, however fast the body arrives). The body is bounded: a reply that
// announces or sends more than the request allows fails, so an endless
// answer never fills the memory or the disk.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velorin {

// The most a manifest may hold: a few hundred bytes in practice.
inline constexpr std::uint64_t kManifestLimit = 1024 * 1024;

struct HttpRequest {
  std::string url;
  std::string accept;  // the Accept header
  std::string user_agent;
  std::chrono::milliseconds timeout{30000};
  // The most body bytes taken of a 2xx reply.
  std::uint64_t max_body = kManifestLimit;
  // When set, a 2xx reply's body is written to this file descriptor as it
  // arrives instead of being kept in `HttpReply::body`.
  int body_fd = -1;
};

struct HttpReply {
  long status = 0;
  // The Content-Length header read as a plain decimal number (a leading "+"
  // allowed); none when absent or anything else.
  std::optional<std::uint64_t> content_length;
  std::string body;
  // The body bytes received (written to the file descriptor, or kept).
  std::uint64_t received = 0;
};

// Called with each piece of a 2xx reply's body before it is taken.
using BodyPiece = std::function<void(std::string_view piece, const HttpReply& so_far)>;

// Sends the request. A reply of any status is a reply; the error (English)
// is for a request that produced none (no connection, time-out, a broken
// stream), and for a body past the request's bound or its Content-Length,
// or one that cannot be written.
Result<HttpReply> http_get(const HttpRequest& request, const BodyPiece& on_piece = {});

// The Content-Length value as a size: decimal digits with an optional
// leading "+", nothing else; none otherwise.
std::optional<std::uint64_t> read_content_length(std::string_view value);

}  // namespace velorin
