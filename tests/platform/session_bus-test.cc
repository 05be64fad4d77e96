#include "platform/session_bus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/bus_name_check_child.h"
#include "support/scoped_env.h"
#include "support/session_buses.h"
#include "support/temp_dir.h"

namespace velorin {
namespace {

using namespace std::chrono_literals;

// The program, which answers the question as a child (bus_name_check_child.h).
const std::filesystem::path kBusProgram = std::filesystem::path(VELORIN_BINARY_DIR) / "velorin";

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
    const BusNameCheck check = check_bus_name_owner("dev.velorin.Testing");
    EXPECT_EQ(check.owner, c.owner);
    // A child of the program asks the same bus and tells the same.
    const BusNameCheck child = check_bus_name_owner_in_child(kBusProgram, "dev.velorin.Testing");
    EXPECT_EQ(child.owner, c.owner);
    EXPECT_EQ(child.reason, check.reason);
  }
  ASSERT_TRUE(bus.own("dev.velorin.Testing"));
  testing::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address());
  EXPECT_EQ(check_bus_name_owner("dev.velorin.Testing").owner, BusNameOwner::Owned);
  EXPECT_EQ(check_bus_name_owner_in_child(kBusProgram, "dev.velorin.Testing").owner,
            BusNameOwner::Owned);
}

}  // namespace
}  // namespace velorin
