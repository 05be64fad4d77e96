#pragma once

// The user's session bus as the start sees it. Every question the start asks
// there has a bound: a bus that takes the connection and never answers (a
// session that is ending, a stuck bus) must not hold the program's start for
// good. Past the bound the program goes on as when there is no bus.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace velorin {

// How long the start waits for the session bus: the connection and the one
// question together. A live bus answers within milliseconds.
inline constexpr std::chrono::milliseconds kSessionBusTimeout{3000};

// The session bus's address, without ever launching a bus: the address
// variable, else the user's bus socket in the runtime folder; none when
// neither names one.
std::optional<std::string> session_bus_address();

// Whether someone holds a name on the session bus.
enum class BusNameOwner {
  Owned,
  NotOwned,
  NoBus,        // no session bus is named, or it refused the connection
  Unreachable,  // the bus did not answer within the bound
};

struct BusNameCheck {
  BusNameOwner owner = BusNameOwner::NoBus;
  // Why the bus could not be asked (NoBus, Unreachable), in a few words
  // ("no answer within 3 s").
  std::string reason;
};

// The reason of a bus that did not answer within `bound` ("no answer within
// 3 s").
std::string session_bus_no_answer_text(std::chrono::milliseconds bound);

// Asks the session bus whether `name` has an owner, waiting at most
// `bound` for the connection and the answer together. The bus library's
// threads start in this process and stay (bus_name_check_child.h asks
// without them).
BusNameCheck check_bus_name_owner(std::string_view name,
                                  std::chrono::milliseconds bound = kSessionBusTimeout);

// From now on this process reaches no session bus: every later connection
// of its libraries (the application's registration, notifications, the
// tray, the accessibility bridge, the web view's processes) fails at once
// instead of waiting on a bus that does not answer. The program's children
// keep the user's address. Call it while no other thread may read the
// environment (so never after `check_bus_name_owner` in this process): it
// changes the environment.
void stop_using_session_bus();

}  // namespace velorin
