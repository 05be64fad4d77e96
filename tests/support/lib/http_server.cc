/*
 * Serves set replies with one accepting thread and a further thread per connection. Every wait
 * also watches the stop pipe: the destructor writes one byte that nobody reads, so the pipe stays
 * readable and wakes all threads, now or later. The mutex guards the replies, the noted paths and
 * the list of connection threads.
 */
#include "support/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace velorin::testing {
namespace {

// Waits until `fd` is readable or the stop pipe is; true for `fd`.
bool wait_readable(int fd, int stop_fd) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
  for (;;) {
    int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // The stop pipe is looked at first, so stopping wins when both are ready. A closed or failed
    // connection also counts as readable, and the following recv() reports it.
    if (fds[1].revents) return false;
    if (fds[0].revents) return true;
  }
}

void send_all(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a client that hung up into an error here instead of a SIGPIPE, which
    // would end the test program. One call may take only part of the bytes, hence the loop.
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace

HttpServer::HttpServer() {
  if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, which getsockname() then reads back.
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 16) != 0) {
    throw std::runtime_error("cannot listen on the loopback interface");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, after every step that can throw, so no running thread is left behind by a failed
  // constructor.
  acceptor_ = std::thread([this] { accept_loop(); });
}

HttpServer::~HttpServer() {
  char byte = 0;
  (void)!::write(stop_pipe_[1], &byte, 1);
  // Once the accepting thread has ended, no connection can be added to the list.
  acceptor_.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    // The threads are taken out under the lock but joined without it: serve() needs the mutex to
    // finish, so joining while holding it could wait forever.
    connections.swap(connections_);
  }
  for (auto& t : connections) t.join();
  ::close(listen_fd_);
  ::close(stop_pipe_[0]);
  ::close(stop_pipe_[1]);
}

std::string HttpServer::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void HttpServer::reply(const std::string& path, HttpReply reply) {
  std::lock_guard lock(mutex_);
  replies_[path] = std::move(reply);
}

std::vector<std::string> HttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void HttpServer::accept_loop() {
  while (wait_readable(listen_fd_, stop_pipe_[0])) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, fd] {
      serve(fd);
      ::close(fd);
    });
  }
}

void HttpServer::serve(int fd) {
  std::string request;
  // Reads up to the empty line that ends the headers; a request body is not waited for.
  while (request.find("\r\n\r\n") == std::string::npos) {
    if (!wait_readable(fd, stop_pipe_[0])) return;
    char buf[4096];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    request.append(buf, static_cast<std::size_t>(n));
  }
  // "GET /path HTTP/1.1"
  std::size_t first = request.find(' ');
  std::size_t second = request.find(' ', first + 1);
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, which gives the two characters from 4, "/a".
  // A query string stays part of the path and must be in the key given to reply().
  std::string path = request.substr(first + 1, second - first - 1);

  HttpReply reply{404, R"({"error":"Not found"})", false};
  {
    std::lock_guard lock(mutex_);
    // Noted before answering, so a request that is left hanging is listed too. The reply is
    // copied, so nothing is sent under the lock.
    requests_.push_back(path);
    if (auto found = replies_.find(path); found != replies_.end()) reply = found->second;
  }
  if (reply.hang) {
    // Holds the connection open, silent, until the server stops.
    pollfd stop{stop_pipe_[0], POLLIN, 0};
    while (::poll(&stop, 1, -1) < 0 && errno == EINTR) {
    }
    return;
  }
  std::string head =
      "HTTP/1.1 " + std::to_string(reply.status) + " Test\r\n" +
      "Content-Type: application/json\r\nContent-Length: " + std::to_string(reply.body.size()) +
      "\r\nConnection: close\r\n\r\n";
  send_all(fd, head + reply.body);
}

}  // namespace velorin::testing
