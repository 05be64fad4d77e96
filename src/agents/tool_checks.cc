/*
 * Checks the tools on parallel threads, stores the results and shows them to the page. Each check
 * runs detection, version look-up and status in that order, as each step needs the one before.
 * Publishing stores the results first and then emits the patched Snapshot, provided that the held
 * one still equals it. The slots and the Snapshot have separate locks, taken one after the other.
 */
#include "agents/tool_checks.h"

#include <array>
#include <cstdio>
#include <exception>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

#include "agents/latest_versions.h"
#include "base/diagnostics.h"
#include "base/json/json.h"

namespace velorin {

ToolCheck check_tool(Host host, const std::filesystem::path& home) {
  ToolDetection detection = detect_tool(host, home);
  LatestCheck latest = fetch_latest_version(host, detection);
  ToolStatus status = finish_tool_status(host, detection, latest);
  return ToolCheck{host, std::move(status), std::move(latest)};
}

ToolCheck check_tool_thread(Host host, const std::filesystem::path& home) {
  return check_tool(host, home);
}

std::vector<ToolCheck> check_tools_in_parallel(const std::filesystem::path& home) {
  struct Worker {
    std::optional<ToolCheck> check;
    bool failed = false;
    std::thread thread;
  };
  std::array<Worker, kAllHosts.size()> workers;
  // Each worker writes to its own slot and the slots are read after the join, so no lock is
  // needed. Exceptions are caught here because one that leaves a thread's function ends the whole
  // program.
  auto run = [&home](Host host, Worker& worker) {
    try {
      worker.check = check_tool_thread(host, home);
    } catch (...) {
      worker.failed = true;
    }
  };
  for (std::size_t i = 0; i < kAllHosts.size(); ++i) {
    try {
      // `std::ref` is needed because a thread copies its arguments. The references to `home` and
      // the slot stay valid, as the threads are joined before this function returns.
      workers[i].thread = std::thread(run, kAllHosts[i], std::ref(workers[i]));
    } catch (const std::system_error&) {
      // No thread to be had: this host is checked on the caller's thread.
      run(kAllHosts[i], workers[i]);
    }
  }
  std::vector<ToolCheck> checks;
  checks.reserve(workers.size());
  for (auto& worker : workers) {
    // A host checked on the caller's thread has no thread to join.
    if (worker.thread.joinable()) worker.thread.join();
    if (worker.failed) print_line(stderr, "update check panicked");
    if (worker.check) checks.push_back(std::move(*worker.check));
  }
  return checks;
}

StoredToolCheck stored_check(const LatestCheck& check) {
  return StoredToolCheck{check.latest, check.checked_at, check.error};
}

LatestCheck latest_check(const StoredToolCheck& stored) {
  // The two records take the time and the version in opposite order, so these initialisers must
  // not be copied from one to the other.
  return LatestCheck{stored.checked_at, stored.latest_version, stored.error};
}

std::optional<Snapshot> store_tool_statuses(AppState& state, std::span<const ToolCheck> checks) {
  {
    auto slots = state.tool_checks().lock();
    for (const auto& check : checks) {
      (*slots)[static_cast<std::size_t>(check.host)] = stored_check(check.latest);
    }
  }
  auto held = state.snapshot().lock();
  // Before the first scan there is nothing to patch, but the results are already kept in the
  // slots.
  if (!held->has_value()) return std::nullopt;
  Snapshot& snapshot = **held;
  for (const auto& check : checks) {
    for (auto& record : snapshot.hosts) {
      if (record.host != check.host) continue;
      record.version = check.status.version;
      record.tool = check.status;
    }
  }
  // The copy is made under the lock, so it shows exactly the state this patch left behind.
  return clone_snapshot(snapshot);
}

bool emit_if_current(Shell& shell, AppState& state, const Snapshot& snapshot) {
  // Encoding comes before the lock to keep the time under it short.
  const std::string payload = json::encode_compact(snapshot);
  auto held = state.snapshot().lock();
  // The comparison is by content, so a replacement with equal content still counts as current.
  if (!held->has_value() || !(**held == snapshot)) return false;
  // A failed emission is the page's loss only; the statuses are stored.
  (void)shell.emit("scan-finished", payload);
  return true;
}

std::optional<Snapshot> publish_tool_statuses(Shell& shell, AppState& state,
                                              std::span<const ToolCheck> checks) {
  std::optional<Snapshot> patched = store_tool_statuses(state, checks);
  // A scan that stored a newer Snapshot meanwhile emits its own, and ours
  // must not overtake it.
  if (patched) emit_if_current(shell, state, *patched);
  return patched;
}

}  // namespace velorin
