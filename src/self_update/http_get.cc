/*
 * Performs one GET through libcurl and its callbacks. `http_get` keeps a `Transfer` on its stack
 * and gives its address to the header, body and progress callbacks, which run inside
 * `easy_perform`. The header callback records the announced length, and the body callback checks
 * it before a piece is passed on and stored. When the body callback stops a transfer it notes why
 * in the `Transfer`, and `http_get` looks there before libcurl's own result code, which tells just
 * that a write failed.
 */
#include "self_update/http_get.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <memory>

#include "base/os_error.h"
#include "platform/curl_library.h"
#include "platform/write_whole.h"

namespace velorin {
namespace {

// The pointers borrow from the arguments and locals of `http_get`, so this is valid for the length
// of that call.
struct Transfer {
  const CurlLibrary* curl_library = nullptr;
  CURL* curl = nullptr;
  const BodyPiece* on_piece = nullptr;
  const HttpRequest* request = nullptr;
  std::chrono::steady_clock::time_point deadline;
  HttpReply reply;
  bool status_read = false;
  // Why the body was refused, when it was.
  std::optional<std::string> refusal;
  // An error answer cut short once its status was known.
  bool status_only = false;
};

// The refusal of a body past what was asked for or announced; none when it
// may be taken.
std::optional<std::string> body_refusal(const Transfer& t, std::size_t piece) {
  const std::uint64_t limit = t.request->max_body;
  // Counts the new piece before it is stored: with a limit of 100 and 90 received, a piece of 10
  // passes and one of 11 is refused.
  const std::uint64_t total = t.reply.received + piece;
  if (t.reply.content_length && *t.reply.content_length > limit) {
    return "the answer announces " + std::to_string(*t.reply.content_length) +
           " bytes, more than the " + std::to_string(limit) + " accepted";
  }
  if (total > limit)
    return "the answer is longer than the " + std::to_string(limit) + " bytes accepted";
  if (t.reply.content_length && total > *t.reply.content_length) {
    return "the answer is longer than its Content-Length";
  }
  return std::nullopt;
}

std::string_view trim_header_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// `name` must be given in lower case, because the line's letters alone are folded. The colon has
// to follow at once, so "Content-Length-X: 5" does not match "content-length".
bool header_named(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = line[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != name[i]) return false;
  }
  return true;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  // A new status line starts a new reply (after a redirect or a 100).
  if (line.starts_with("HTTP/")) t->reply.content_length.reset();
  if (header_named(line, "content-length")) {
    // 15 is the length of "content-length:", so "Content-Length: 42\r\n" leaves " 42\r\n", which
    // is trimmed to "42".
    t->reply.content_length = read_content_length(trim_header_blanks(line.substr(15)));
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::string_view piece(data, size * count);
  // The headers are in by the first piece, so the status is known here and is fetched once.
  // libcurl does not deliver the body of a redirect it follows.
  if (!t->status_read) {
    t->status_read = true;
    t->curl_library->easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &t->reply.status);
  }
  const bool success = t->reply.status >= 200 && t->reply.status < 300;
  if (success) {
    if (auto refused = body_refusal(*t, piece.size())) {
      t->refusal = std::move(refused);
      return 0;  // ends the transfer
    }
  } else if (t->reply.body.size() + piece.size() > kManifestLimit) {
    // Only the status of an error answer counts: the rest of a long one is
    // not waited for.
    t->status_only = true;
    return 0;
  }
  // Runs before `received` is raised, so the reply the callback sees does not count this piece
  // yet.
  if (success && t->on_piece && *t->on_piece) (*t->on_piece)(piece, t->reply);
  if (success && t->request->body_fd >= 0) {
    if (auto written = write_whole(t->request->body_fd, piece); !written) {
      t->refusal = "cannot write the answer: " + written.error().message();
      return 0;
    }
  } else {
    // Reached by a success without a file descriptor and by an error answer, whose size was
    // checked above against `kManifestLimit`.
    t->reply.body.append(piece);
  }
  t->reply.received += piece.size();
  return piece.size();
}

// libcurl checks its own time-out between reads; this ends a transfer whose
// body keeps arriving at the deadline as well.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  // A non-zero return makes `easy_perform` end with CURLE_ABORTED_BY_CALLBACK, which `http_get`
  // reports as the time-out.
  return std::chrono::steady_clock::now() >= t->deadline ? 1 : 0;
}

}  // namespace

std::optional<std::uint64_t> read_content_length(std::string_view value) {
  // `from_chars` takes no plus sign, so one is removed here: "+42" reads as 42, while "+" and
  // "++42" give none.
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  for (const char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  // A number too large for 64 bits ends here as none; the body is then held to `max_body` alone.
  if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return n;
}

Result<HttpReply> http_get(const HttpRequest& request, const BodyPiece& on_piece) {
  auto library = curl_library();
  if (!library.ok()) return Err{"could not start an HTTP request: " + library.error()};
  const CurlLibrary& lib = *library.value();
  std::unique_ptr<CURL, void (*)(CURL*)> curl(lib.easy_init(), lib.easy_cleanup);
  if (!curl) return Err{std::string("could not start an HTTP request")};
  Transfer transfer;
  transfer.curl_library = &lib;
  transfer.curl = curl.get();
  transfer.on_piece = &on_piece;
  transfer.request = &request;
  transfer.deadline = std::chrono::steady_clock::now() + request.timeout;
  const std::string accept = "Accept: " + request.accept;
  // libcurl keeps the pointer to this list, not a copy, so the list has to live until
  // `easy_perform` returns.
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(
      lib.slist_append(nullptr, accept.c_str()), lib.slist_free_all);

  CURL* c = curl.get();
  lib.easy_setopt(c, CURLOPT_URL, request.url.c_str());
  lib.easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  lib.easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str());
  lib.easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  // Keeps libcurl from using signals for its time-outs, which is unsuitable in a program with
  // several threads.
  lib.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  lib.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  lib.easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  // Without these two limits a URL or a redirect could name another scheme libcurl supports, such
  // as file.
  lib.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  lib.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  lib.easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  lib.easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  lib.easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  lib.easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  // Progress calls are off by default; without this `on_progress` would not run and the deadline
  // would go unchecked there.
  lib.easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  lib.easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  lib.easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);

  char error_text[CURL_ERROR_SIZE] = {};
  lib.easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  const CURLcode code = lib.easy_perform(c);
  // Read again because `on_body` does not run for a reply without a body, such as a 204, and the
  // status would stay 0.
  lib.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &transfer.reply.status);
  if (transfer.refusal)
    return Err{"the request to " + request.url + " failed: " + *transfer.refusal};
  // The short count from `on_body` makes `code` a write error although the status is a valid
  // answer, so this has to come before the checks of `code`.
  if (transfer.status_only) return std::move(transfer.reply);
  if (code == CURLE_ABORTED_BY_CALLBACK) {
    return Err{"the request to " + request.url + " failed: no complete answer within " +
               std::to_string(request.timeout.count()) + " ms"};
  }
  if (code != CURLE_OK) {
    // The buffer stays empty when libcurl has no detail to give; its general text for the code is
    // used then.
    std::string text = error_text[0] ? error_text : lib.easy_strerror(code);
    return Err{"the request to " + request.url + " failed: " + text};
  }
  return std::move(transfer.reply);
}

}  // namespace velorin
