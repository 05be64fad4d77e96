#include "base/parse_memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <thread>

#include "base/json/json.h"
#include "support/eventually.h"

namespace velorin {
namespace {

// A reservation that does not fit waits until memory is given back, and
// one that would fit waits behind it: the pool serves in turn. A thread
// that holds a share takes more without waiting, which would wait for
// itself.
TEST(ParseMemoryPool, AReservationWaitsItsTurnUntilTheMemoryIsGivenBack) {
  ParseMemoryPool pool(100);
  std::optional<ParseShare> first = pool.reserve(80, 1);
  std::atomic<int> served{0};
  std::thread large([&] {
    ParseShare share = pool.reserve(50, 2);
    EXPECT_EQ(share.limit(), 2u);
    ++served;
  });
  ASSERT_TRUE(testing::eventually([&] { return pool.waiting() == 1; }));
  std::thread small([&] {
    ParseShare share = pool.reserve(10, 3);
    ++served;
  });
  ASSERT_TRUE(testing::eventually([&] { return pool.waiting() == 2; }));
  {
    const ParseShare nested = pool.reserve(50, 4);
    EXPECT_EQ(nested.limit(), 4u);
  }
  EXPECT_EQ(served, 0);
  EXPECT_EQ(pool.waiting(), 2u);
  first.reset();
  large.join();
  small.join();
  EXPECT_EQ(served, 2);
  EXPECT_EQ(pool.waiting(), 0u);
}

// The limit a text's share gives is room enough for the densest JSON of
// that size: a value in every second byte.
TEST(ParseMemory, AShareIsRoomEnoughForTheDensestTextOfItsSize) {
  for (const std::size_t values : {1, 100, 10'000, 200'000}) {
    SCOPED_TRACE(values);
    std::string array = "[";
    std::string object = "{";
    for (std::size_t n = 0; n < values; ++n) {
      array += n == 0 ? "0" : ",0";
      object += (n == 0 ? "\"" : ",\"") + std::to_string(n) + "\":{}";
    }
    array += "]";
    object += "}";
    for (const std::string& text : {array, object}) {
      const ParseShare share = reserve_parse_memory(text.size());
      EXPECT_TRUE(json::parse(text, {share.limit(), {}}).ok()) << text.size();
    }
  }
}

}  // namespace
}  // namespace velorin
