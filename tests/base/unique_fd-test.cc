#include "base/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>

namespace velorin {
namespace {

// A pipe whose write end is handed to the code under test; the read end,
// kept here, tells whether every copy of the write end is closed: a
// non-blocking read then sees the end of the stream instead of "try again".
class Pipe {
 public:
  Pipe() {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    read_ = fds[0];
    write_ = fds[1];
  }
  ~Pipe() { ::close(read_); }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  int write_end() const { return write_; }
  bool write_end_closed() const {
    char c;
    ssize_t n = ::read(read_, &c, 1);
    return n == 0;
  }

 private:
  int read_ = -1;
  int write_ = -1;
};

TEST(UniqueFd, ClosesWhatItOwnsWhenItGoes) {
  Pipe pipe;
  {
    unique_fd owner(pipe.write_end());
    EXPECT_TRUE(owner.valid());
    EXPECT_EQ(owner.get(), pipe.write_end());
    EXPECT_FALSE(pipe.write_end_closed());
  }
  EXPECT_TRUE(pipe.write_end_closed());
}

TEST(UniqueFd, AMoveHandsTheDescriptorOnAndClosesItOnce) {
  Pipe first;
  Pipe second;
  unique_fd target(second.write_end());
  {
    unique_fd source(first.write_end());
    unique_fd middle(std::move(source));
    EXPECT_FALSE(source.valid());
    // Assigning over an owner closes what it held before.
    target = std::move(middle);
    EXPECT_FALSE(middle.valid());
    EXPECT_TRUE(second.write_end_closed());
  }
  // The two emptied owners have gone without touching the descriptor.
  EXPECT_FALSE(first.write_end_closed());
  EXPECT_EQ(target.get(), first.write_end());
  target.reset();
  EXPECT_FALSE(target.valid());
  EXPECT_TRUE(first.write_end_closed());
}

TEST(UniqueFd, ReleaseGivesTheDescriptorUpWithoutClosingIt) {
  Pipe pipe;
  int released;
  {
    unique_fd owner(pipe.write_end());
    released = owner.release();
    EXPECT_FALSE(owner.valid());
  }
  EXPECT_EQ(released, pipe.write_end());
  EXPECT_FALSE(pipe.write_end_closed());
  ::close(released);
  EXPECT_TRUE(pipe.write_end_closed());
}

}  // namespace
}  // namespace velorin
