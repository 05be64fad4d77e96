/*
 * Serves canned replies from a single thread, one connection after another, so a slow or endless
 * reply holds up the next request. run() accepts a connection and answer() reads the request's
 * head, notes it, and sends the reply in pieces. The mutex guards the replies and the noted
 * requests, and the stopping flag ends both the accepting and the sending loop.
 */
#include "support/loopback_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace velorin::testing {
namespace {

// False means the client takes no more, which is what ends an endless reply.
bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The name must be given in lower case, since only the letters of the request are lowered. The
// search starts after the first line end and so skips the request line. A missing header and an
// empty one both give an empty string.
std::string header_value(const std::string& head, const std::string& name) {
  std::size_t at = 0;
  while ((at = head.find("\r\n", at)) != std::string::npos) {
    at += 2;
    // Leaves room for the name and its colon, so the reads below stay inside the text. Later lines
    // have even less left, so the search can end.
    if (head.size() - at < name.size() + 1) break;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) {
      same = std::tolower(static_cast<unsigned char>(head[at + i])) == name[i];
    }
    // The colon must follow directly, so "accept" does not match "Accept-Encoding".
    if (same && head[at + name.size()] == ':') {
      auto start = at + name.size() + 1;
      while (start < head.size() && head[start] == ' ') ++start;
      return head.substr(start, head.find("\r\n", start) - start);
    }
  }
  return "";
}

const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 404:
      return "Not Found";
    default:
      return "Status";
  }
}

}  // namespace

LoopbackHttp::LoopbackHttp() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 16) != 0) {
    throw std::runtime_error("cannot listen on loopback");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { run(); });
}

LoopbackHttp::~LoopbackHttp() {
  // Set before the shutdown, so a thread woken by it already finds the flag. The socket is closed
  // only after the join, when the thread no longer uses it.
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  thread_.join();
  ::close(listener_);
}

std::string LoopbackHttp::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void LoopbackHttp::serve(const std::string& path, CannedReply reply) {
  std::lock_guard lock(mutex_);
  replies_[path] = std::move(reply);
}

std::vector<SeenRequest> LoopbackHttp::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackHttp::run() {
  while (!stopping_) {
    pollfd p{listener_, POLLIN, 0};
    // Wakes at least every 100 ms to look at the flag, even when no one connects.
    if (::poll(&p, 1, 100) <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    answer(fd);
    ::close(fd);
  }
}

void LoopbackHttp::answer(int fd) {
  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    head.append(buf, static_cast<std::size_t>(n));
  }
  const auto sp1 = head.find(' ');
  const auto sp2 = head.find(' ', sp1 + 1);
  const std::string path = head.substr(sp1 + 1, sp2 - sp1 - 1);
  CannedReply reply{404, "not found"};
  {
    std::lock_guard lock(mutex_);
    // The request is listed before its reply goes out, so a client that has its answer can already
    // find it in requests().
    requests_.push_back({path, header_value(head, "accept")});
    if (auto it = replies_.find(path); it != replies_.end()) reply = it->second;
  }
  std::string out =
      "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
  // A 204 reply has no body and so gets no length. A set length text replaces the true size: "10"
  // with a body of 4 bytes announces 6 bytes that never come.
  if (reply.send_length && reply.status != 204) {
    out += "Content-Length: " +
           (reply.length_text.empty() ? std::to_string(reply.body.size()) : reply.length_text) +
           "\r\n";
  }
  out += "Connection: close\r\n\r\n";
  send_all(fd, out);
  if (reply.status == 204) return;
  // A piece size of 0 sends the whole body at once; a body of 5 bytes with a piece size of 2 goes
  // out as 2, 2 and 1.
  const std::size_t piece = reply.piece ? reply.piece : reply.body.size();
  bool open = true;
  // The body is sent once in any case; an endless reply starts it over until the client leaves or
  // the server stops.
  do {
    std::string_view body = reply.body;
    while (open && !body.empty() && !stopping_) {
      open = send_all(fd, body.substr(0, piece));
      // The last piece may be shorter than the piece size, and removing more than is left would be
      // undefined.
      body.remove_prefix(std::min(piece, body.size()));
      if (reply.pause.count() > 0) std::this_thread::sleep_for(reply.pause);
    }
  } while (reply.endless && open && !stopping_);
  ::shutdown(fd, SHUT_WR);
}

}  // namespace velorin::testing
