#pragma once

// A tiny HTTP server on the loopback interface for tests of the program's
// HTTP look-ups: each path answers with a set status and body, or never
// answers at all (until the server stops), so time-outs can be tested.
// Paths without a reply get 404. Every connection is served on its own
// thread, so a hanging answer never holds up another request.

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velorin::testing {

struct HttpReply {
  int status = 200;
  std::string body;
  bool hang = false;  // read the request, then send nothing
};

class HttpServer {
 public:
  HttpServer();  // listens on 127.0.0.1 at a free port
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // "http://127.0.0.1:PORT", without a final "/".
  std::string base_url() const;

  void reply(const std::string& path, HttpReply reply);

  // The paths requested so far, in the order the requests were read.
  std::vector<std::string> requests() const;

 private:
  void accept_loop();
  void serve(int fd);

  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};  // readable once the server stops
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, HttpReply> replies_;
  std::vector<std::string> requests_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace velorin::testing
