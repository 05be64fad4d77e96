/*
 * Tracks the processes of a session as pairs of pid and start time, and ends them together. A full
 * refresh rebuilds the set from the process list, while the cheaper follow walks child lists and
 * falls back to refresh when it cannot get them. Stopping alternates signals with refreshes, so
 * each round acts on newly found members too. All system access goes through the ProcessOps given
 * at construction.
 */
#include "sessions/process_tree.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <thread>
#include <unordered_map>

#include "base/diagnostics.h"
#include "base/i18n.h"

namespace velorin {

ProcessOps system_process_ops() {
  ProcessOps ops;
  ops.list = [] { return list_processes(); };
  ops.read = [](pid_t pid) { return read_process(pid); };
  ops.children = [](pid_t pid) { return process_children(pid); };
  ops.session_of = [](pid_t pid) { return getsid(pid); };
  ops.send_signal = [](pid_t pid, int signal) { return ::kill(pid, signal) == 0 ? 0 : errno; };
  ops.sleep = [](std::chrono::milliseconds time) { std::this_thread::sleep_for(time); };
  ops.now = [] { return std::chrono::steady_clock::now(); };
  return ops;
}

ProcessTree::ProcessTree(ProcessOps ops) : ops_(std::move(ops)) {}

ProcessTree::~ProcessTree() {
  if (tracked_.empty()) return;
  // An exception leaving a destructor would end the program, so failures are printed instead.
  try {
    if (auto stopped = stop(); !stopped) print_line(stderr, stopped.error());
  } catch (const std::exception& e) {
    print_line(stderr, e.what());
  }
}

Status<std::string> ProcessTree::track(std::optional<pid_t> pid) {
  if (!pid || *pid <= 0) return Err{translate("Session process has no PID")};
  root_ = *pid;
  if (auto info = ops_.read(root_)) {
    root_start_ = info->start_ticks;
    tracked_[root_] = info->start_ticks;
  }
  return refresh();
}

Status<std::string> ProcessTree::refresh() {
  if (root_ == 0) return {};
  auto listed = ops_.list();
  if (!listed) return Err{translate("Cannot inspect session descendants: {}", listed.error())};
  const std::vector<ProcessInfo>& processes = *listed;

  std::unordered_map<pid_t, const ProcessInfo*> by_pid;
  by_pid.reserve(processes.size());
  // The map points into `processes`, which must stay unchanged while it is used.
  for (const ProcessInfo& info : processes) by_pid.emplace(info.pid, &info);
  // Each process's session is asked for at most once per refresh.
  std::unordered_map<pid_t, pid_t> sessions;
  auto in_root_session = [&](pid_t pid) {
    auto [at, fresh] = sessions.try_emplace(pid, 0);
    if (fresh) at->second = ops_.session_of(pid);
    return at->second == root_;
  };
  auto alive_as = [&](pid_t pid, std::uint64_t start) {
    auto found = by_pid.find(pid);
    return found != by_pid.end() && found->second->start_ticks == start;
  };

  // Decided before the pruning below, because a zombie still holds its pid and can anchor the
  // session although it then leaves the set. Without an anchor the root's number could by now name
  // a foreign session, so session membership is not used.
  bool anchored = root_start_ && alive_as(root_, *root_start_);
  if (!anchored) {
    for (const auto& [pid, start] : tracked_) {
      if (alive_as(pid, start) && in_root_session(pid)) {
        anchored = true;
        break;
      }
    }
  }

  std::erase_if(tracked_, [&](const auto& entry) {
    auto found = by_pid.find(entry.first);
    return found == by_pid.end() || found->second->start_ticks != entry.second ||
           found->second->zombie();
  });

  // The list may show a child before its parent, so passes repeat until one adds nobody. With 10
  // tracked and the list 30 (child of 20), 20 (child of 10), the first pass adds 20, the second
  // 30, and the third ends the loop.
  bool grown = true;
  while (grown) {
    grown = false;
    for (const ProcessInfo& info : processes) {
      if (info.zombie() || tracked_.contains(info.pid)) continue;
      if (tracked_.contains(info.parent) || (anchored && in_root_session(info.pid))) {
        tracked_.emplace(info.pid, info.start_ticks);
        grown = true;
      }
    }
  }
  return {};
}

Status<std::string> ProcessTree::follow() {
  if (root_ == 0) return {};
  if (!ops_.children) return refresh();
  // Pruning comes first so that the children of a process that reused a member's pid are not taken
  // in.
  std::erase_if(tracked_, [&](const auto& entry) {
    auto info = ops_.read(entry.first);
    return !info || info->start_ticks != entry.second || info->zombie();
  });
  std::vector<pid_t> parents;
  parents.reserve(tracked_.size());
  for (const auto& entry : tracked_) parents.push_back(entry.first);
  while (!parents.empty()) {
    const pid_t parent = parents.back();
    parents.pop_back();
    auto children = ops_.children(parent);
    // One missing child list is enough to switch to the full refresh; members added so far stay
    // and are checked there.
    if (!children) return refresh();
    for (pid_t child : *children) {
      if (tracked_.contains(child)) continue;
      auto info = ops_.read(child);
      // The child may have ended, or its pid been reused, since the list was read; the parent
      // check drops a process that is not this member's child.
      if (!info || info->zombie() || info->parent != parent) continue;
      tracked_.emplace(child, info->start_ticks);
      parents.push_back(child);
    }
  }
  return {};
}

Status<std::string> ProcessTree::signal_tracked(int signal) {
  for (const auto& [pid, start] : tracked_) {
    // Read again right before the signal, as the set may be out of date and the pid may name
    // another process by now.
    auto info = ops_.read(pid);
    if (!info || info->zombie() || info->start_ticks != start) continue;
    // ESRCH means the process ended in between, which is no failure. Another error returns at
    // once, leaving the later members without the signal.
    if (int code = ops_.send_signal(pid, signal); code != 0 && code != ESRCH) {
      return Err{translate("Cannot stop session process {}: {}", pid, OsError{code})};
    }
  }
  return {};
}

Status<std::string> ProcessTree::stop() {
  if (auto refreshed = refresh(); !refreshed) return refreshed;
  // Freeze first: a frozen process cannot start another one, so once a
  // round adds nobody the whole set is known.
  std::size_t count = tracked_.size();
  while (true) {
    if (auto sent = signal_tracked(SIGSTOP); !sent) return sent;
    if (auto refreshed = refresh(); !refreshed) return refreshed;
    // If 3 were tracked and the refresh finds a fourth, another round freezes all 4 before the
    // sizes are compared again.
    if (tracked_.size() == count) break;
    count = tracked_.size();
  }
  // SIGKILL also ends stopped processes, so no SIGCONT is needed.
  if (auto sent = signal_tracked(SIGKILL); !sent) return sent;
  // A process in an uninterruptible wait dies only when that wait ends; the
  // stop gives up after a while rather than hang the terminal's end.
  const auto deadline = ops_.now() + ops_.kill_limit;
  while (true) {
    if (auto refreshed = refresh(); !refreshed) return refreshed;
    // Refresh drops zombies, so killed processes that nobody has reaped yet do not hold up the
    // stop.
    if (tracked_.empty()) return {};
    if (ops_.now() >= deadline) {
      std::string pids;
      for (const auto& entry : tracked_)
        pids += (pids.empty() ? "" : ", ") + std::to_string(entry.first);
      const auto seconds =
          std::chrono::duration_cast<std::chrono::seconds>(ops_.kill_limit).count();
      return Err{
          translate("Session processes did not end within {} s of SIGKILL: {}", seconds, pids)};
    }
    // Sent again each round to reach members that the latest refresh added.
    if (auto sent = signal_tracked(SIGKILL); !sent) return sent;
    ops_.sleep(std::chrono::milliseconds(10));
  }
}

}  // namespace velorin
