#include "platform/session_bus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "support/scoped_env.h"
#include "support/session_buses.h"
#include "support/temp_dir.h"

namespace velorin {
namespace {

using namespace std::chrono_literals;

// A bus that takes the connection and never answers gives up at the bound
// as unreachable, instead of waiting for good.
TEST(SessionBus, ABusThatNeverAnswersIsUnreachableAtTheBound) {
  testing::SilentBus bus;
  ASSERT_FALSE(bus.address().empty());
  testing::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address());
  const BusNameCheck check = check_bus_name_owner("dev.velorin.Testing", 300ms);
  EXPECT_EQ(check.owner, BusNameOwner::Unreachable);
  EXPECT_EQ(check.reason, "no answer within 0.3 s");
}

TEST(SessionBus, TellsNoBusFromAnOwnedAndAFreeName) {
  testing::TempDir dir;
  testing::PrivateBus bus;
  if (bus.address().empty()) GTEST_SKIP() << "no dbus-daemon to run a private session bus";
  struct Case {
    const char* what;
    std::optional<std::string> address;
    BusNameOwner owner;
  };
  const std::string nobody = "unix:path=" + (dir / "nobody-listens").string();
  const Case cases[] = {
      // No variable, and a runtime folder without a bus socket.
      {"no address", std::nullopt, BusNameOwner::NoBus},
      {"a refused connection", nobody, BusNameOwner::NoBus},
      {"a free name", bus.address(), BusNameOwner::NotOwned},
  };
  testing::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", c.address);
    EXPECT_EQ(check_bus_name_owner("dev.velorin.Testing").owner, c.owner);
  }
  ASSERT_TRUE(bus.own("dev.velorin.Testing"));
  testing::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address());
  EXPECT_EQ(check_bus_name_owner("dev.velorin.Testing").owner, BusNameOwner::Owned);
}

}  // namespace
}  // namespace velorin
