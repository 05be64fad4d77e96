#include "platform/bus_name_check_child.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/processes.h"
#include "support/scoped_env.h"
#include "support/session_buses.h"
#include "support/temp_dir.h"

namespace velorin {
namespace {

using testing::threads_of_this_process;

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The program, which answers the question as the child.
const fs::path kProgram = fs::path(VELORIN_BINARY_DIR) / "velorin";
constexpr char kName[] = "dev.velorin.Testing";

// A bus that never answers is asked without a thread of the bus library
// starting here, and still gives up at the bound: this process may change
// its environment right after. (The suite runs in a process of its own,
// where nothing has asked the bus before.)
TEST(BusNameCheckChild, AsksAStuckBusWithoutAThreadHere) {
  testing::SilentBus bus;
  ASSERT_FALSE(bus.address().empty());
  testing::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address());
  const std::size_t before = threads_of_this_process();
  const BusNameCheck check = check_bus_name_owner_in_child(kProgram, kName, 300ms);
  EXPECT_EQ(threads_of_this_process(), before);
  EXPECT_EQ(check.owner, BusNameOwner::Unreachable);
  EXPECT_EQ(check.reason, "no answer within 0.3 s");
}

// A child that gives no answer leaves the bus unreachable, with why; one
// that never ends is ended past the bound.
TEST(BusNameCheckChild, AChildWithoutAnAnswerLeavesTheBusUnreachable) {
  testing::TempDir dir;
  const fs::path silent = dir / "silent";
  testing::write_file(silent, "#!/bin/sh\nexit 0\n");
  const fs::path stuck = dir / "stuck";
  testing::write_file(stuck, "#!/bin/sh\nexec sleep 600\n");
  const fs::path garbled = dir / "garbled";
  testing::write_file(garbled, "#!/bin/sh\necho owned by nobody\n");
  for (const fs::path& script : {silent, stuck, garbled}) {
    fs::permissions(script, fs::perms::owner_all);
  }
  struct Case {
    fs::path executable;
    std::string reason;
  };
  const Case cases[] = {
      {dir / "missing", "cannot ask it: No such file or directory (os error 2)"},
      {silent, "cannot ask it: its check gave no answer"},
      {garbled, "cannot ask it: its check gave no answer"},
      {stuck, "no answer within 0.3 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.executable.filename().string());
    const BusNameCheck check = check_bus_name_owner_in_child(c.executable, kName, 300ms);
    EXPECT_EQ(check.owner, BusNameOwner::Unreachable);
    EXPECT_EQ(check.reason, c.reason);
  }
}

}  // namespace
}  // namespace velorin
