#include "self_update/http_get.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "base/unique_fd.h"
#include "support/loopback_http.h"
#include "support/temp_dir.h"

namespace velorin {
namespace {

using testing::CannedReply;
using testing::LoopbackHttp;
using testing::TempDir;
using namespace std::chrono_literals;

constexpr std::uint64_t kCap = 64 * 1024;

HttpRequest request_for(const std::string& url, std::chrono::milliseconds timeout = 20s) {
  HttpRequest request{url, "application/json", "velorin-test", timeout};
  request.max_body = kCap;
  return request;
}

// An answer that never ends, or that announces or sends more than was asked
// for, is refused as soon as it passes the bound, kept in memory or
// written to a file alike.
TEST(HttpGet, ABodyPastItsBoundIsRefused) {
  LoopbackHttp server;
  const std::string chunk(4096, 'x');
  server.serve("/endless", {.body = chunk, .send_length = false, .endless = true});
  server.serve("/announced", {.body = chunk, .length_text = "10000000000"});
  server.serve("/longer", {.body = std::string(kCap + 1, 'y')});
  struct Case {
    const char* path;
    bool to_file;
    std::string error;
  } cases[] = {
      {"/endless", false, "the answer is longer than the 65536 bytes accepted"},
      {"/endless", true, "the answer is longer than the 65536 bytes accepted"},
      {"/announced", false, "the answer announces 10000000000 bytes, more than the 65536 accepted"},
      {"/longer", true, "the answer announces 65537 bytes, more than the 65536 accepted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.to_file ? " to a file" : " in memory"));
    TempDir dir;
    unique_fd file(::open((dir / "body").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    HttpRequest request = request_for(server.url(c.path));
    if (c.to_file) request.body_fd = file.get();
    auto reply = http_get(request);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), "the request to " + server.url(c.path) + " failed: " + c.error);
    struct stat st {};
    ASSERT_EQ(::fstat(file.get(), &st), 0);
    EXPECT_LE(static_cast<std::uint64_t>(st.st_size), kCap);
  }
}

// A body taken into a file is not kept in memory; every byte is in the file.
TEST(HttpGet, ABodyGoesToTheFileItIsGiven) {
  LoopbackHttp server;
  const std::string body(kCap, 'z');
  server.serve("/file", {.body = body, .piece = 1000});
  TempDir dir;
  unique_fd file(::open((dir / "body").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  HttpRequest request = request_for(server.url("/file"));
  request.body_fd = file.get();
  auto reply = http_get(request);
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply->status, 200);
  EXPECT_TRUE(reply->body.empty());
  EXPECT_EQ(reply->received, body.size());
  EXPECT_EQ(testing::read_file(dir / "body"), body);
}

// A body that keeps arriving slowly is ended at the time-out, not after it
// has run its course. (The bound leaves a loaded machine its second.)
TEST(HttpGet, TheTimeOutEndsATransferThatKeepsGoing) {
  LoopbackHttp server;
  server.serve("/slow", {.body = std::string(512, 's'),
                         .send_length = false,
                         .piece = 512,
                         .endless = true,
                         .pause = 5ms});
  HttpRequest request = request_for(server.url("/slow"), 1500ms);
  request.max_body = std::uint64_t{1} << 40;
  const auto start = std::chrono::steady_clock::now();
  auto reply = http_get(request);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(reply.ok());
  EXPECT_TRUE(reply.error().starts_with("the request to " + server.url("/slow") + " failed: "))
      << reply.error();
  EXPECT_LT(took, 1500ms + 1s);
}

}  // namespace
}  // namespace velorin
