#pragma once

// The session bus's question (session_bus.h) asked by a child process of
// the program. The bus library answers on threads of its own, which stay
// for the life of the process that asks; a start that must still change its
// environment after the answer (a bus that does not answer is taken out of
// it) cannot let such a thread start beside it, since the environment is
// not safe to change while another thread reads it. Asked by a child, the
// question starts no thread here.

#include <chrono>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "platform/session_bus.h"

namespace velorin {

// The argument that makes the program answer the question as that child
// (`answer_bus_name_check`). It is no option of the program's own: the
// usage never names it, since only the program itself starts it.
inline constexpr std::string_view kBusNameCheckArgument = "--internal-bus-name-check";

// Asks the session bus, as `check_bus_name_owner` does, through a child
// started from `executable` (which must answer `kBusNameCheckArgument`),
// waiting for it little longer than `bound`. Starts no thread in this
// process. A child that cannot be started or gives no answer leaves the bus
// unreachable, with why.
BusNameCheck check_bus_name_owner_in_child(const std::filesystem::path& executable,
                                           std::string_view name,
                                           std::chrono::milliseconds bound = kSessionBusTimeout);

// The child's side: `args` are the program's arguments, its path first, then
// `kBusNameCheckArgument`, the name and the bound in milliseconds. Writes the
// answer on standard output, then ends the process (2: arguments it cannot
// read).
[[noreturn]] void answer_bus_name_check(std::span<const std::string> args);

}  // namespace velorin
