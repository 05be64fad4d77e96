#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for tests: each path answers with a
// fixed reply, one connection at a time, and the server remembers the
// requests it got. Tests never reach the network.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velorin::testing {

struct CannedReply {
  int status = 200;
  std::string body{};
  bool send_length = true;             // a Content-Length header
  std::string length_text{};           // its value when not empty (else the body's size)
  std::size_t piece = 0;               // write the body in pieces of this size (0: at once)
  bool endless = false;                // send the body again and again until the client goes
  std::chrono::milliseconds pause{0};  // between two pieces
};

struct SeenRequest {
  std::string path;
  std::string accept;  // the Accept header as sent
};

class LoopbackHttp {
 public:
  LoopbackHttp();
  ~LoopbackHttp();
  LoopbackHttp(const LoopbackHttp&) = delete;
  LoopbackHttp& operator=(const LoopbackHttp&) = delete;

  // "http://127.0.0.1:PORT" + path.
  std::string url(const std::string& path) const;
  // Sets the reply of a path; an unknown path answers 404.
  void serve(const std::string& path, CannedReply reply);
  std::vector<SeenRequest> requests() const;

 private:
  void run();
  void answer(int fd);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::map<std::string, CannedReply> replies_;
  std::vector<SeenRequest> requests_;
  std::thread thread_;
};

}  // namespace velorin::testing
