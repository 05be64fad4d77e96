/*
 * Repeats the tool update check on a detached thread. Each pass checks the tools, records and
 * announces new versions, then publishes the statuses. An exception ends only its own pass; the
 * loop runs until the pause function returns false.
 */
#include "agents/update_thread.h"

#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "agents/tool_checks.h"
#include "agents/update_notices.h"
#include "base/diagnostics.h"
#include "base/os_error.h"
#include "platform/allocator.h"
#include "platform/thread_name.h"

namespace velorin {

std::optional<Snapshot> check_tool_updates(Shell& shell, AppState& state, bool notify) {
  // Declared first so that it is destroyed last, after the check results have been freed.
  const ReturnFreedMemoryAtEnd give_back;
  std::vector<ToolCheck> checks = check_tools_in_parallel(state.home());
  notify_tool_updates(shell, state, checks, notify);
  return publish_tool_statuses(shell, state, checks);
}

void tool_updates_thread(Shell& shell, AppState& state, const UpdatesPause& pause) {
  do {
    // A failed pass is one line on standard error; the next one comes at
    // its time all the same.
    try {
      (void)check_tool_updates(shell, state, true);
    } catch (const std::exception& e) {
      print_line(stderr, std::string("velorin-updates: the pass failed: ") + e.what());
    } catch (...) {
      print_line(stderr, "velorin-updates: the pass failed");
    }
  } while (pause(kToolUpdatesPause));
}

Status<std::string> spawn_tool_updates_thread(Shell& shell, std::shared_ptr<AppState> state) {
  try {
    // The lambda's shared pointer keeps the state alive for the detached thread, but the shell is
    // held by reference and must outlive it. The pause always returns true, so this loop never
    // ends by itself.
    std::thread([&shell, state = std::move(state)] {
      name_current_thread("velorin-updates");
      tool_updates_thread(shell, *state, [](std::chrono::seconds pause) {
        std::this_thread::sleep_for(pause);
        return true;
      });
    }).detach();
    return {};
  } catch (const std::system_error& e) {
    return Err{os_error_text(e.code().value())};
  }
}

}  // namespace velorin
