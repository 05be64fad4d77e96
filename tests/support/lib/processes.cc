/*
 * Answers questions about processes from the files under /proc: whether one still runs, which ones
 * work inside a folder, and how many threads this one has. Processes can end between two reads, so
 * a vanished entry is skipped or shown with an empty folder.
 */
#include "support/processes.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <string>
#include <system_error>
#include <thread>

#include "support/temp_dir.h"

namespace velorin::testing {

using namespace std::chrono_literals;

bool process_runs(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  // The name in parentheses may itself hold a ")", so the last one counts. In "42 (a) b) S 1" the
  // state is the S two characters after it. A zombie (Z) has ended and only waits for its parent,
  // so it does not count as running.
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

bool process_ends(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (process_runs(pid)) {
    // Gives up after ten seconds, looking every 10 ms; the steady clock is not moved by changes of
    // the system time.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

std::vector<pid_t> processes_working_in(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  // The cwd links in /proc hold resolved paths, so links in the folder's path must be resolved to
  // compare.
  const fs::path inside = fs::weakly_canonical(folder);
  std::vector<pid_t> found;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    pid_t pid = 0;
    const auto [end, parsed] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // The whole name must be a number; "self" fails to parse, and "12x" would stop after 12.
    if (parsed != std::errc() || end != name.data() + name.size()) continue;
    std::error_code gone;
    const fs::path cwd = fs::read_symlink(entry.path() / "cwd", gone);
    // The process has ended meanwhile, or its folder may not be read.
    if (gone) continue;
    // Compares whole path parts, so /t/a covers /t/a and /t/a/b but not /t/ab.
    const auto [in, rest] = std::mismatch(inside.begin(), inside.end(), cwd.begin(), cwd.end());
    if (in == inside.end() && process_runs(pid)) found.push_back(pid);
  }
  return found;
}

std::string describe_processes(const std::vector<pid_t>& pids) {
  std::string text;
  for (const pid_t pid : pids) {
    const std::filesystem::path proc = "/proc/" + std::to_string(pid);
    std::string command = read_file(proc / "cmdline");
    // The arguments in cmdline are separated by zero bytes.
    std::replace(command.begin(), command.end(), '\0', ' ');
    std::error_code gone;
    const std::filesystem::path cwd = std::filesystem::read_symlink(proc / "cwd", gone);
    text += std::to_string(pid) + " (" + command + ") in " + cwd.string() + "; ";
  }
  return text;
}

std::vector<pid_t> recorded_pids(const std::filesystem::path& record) {
  std::vector<pid_t> pids;
  const std::string text = std::filesystem::exists(record) ? read_file(record) : "";
  // Only lines ended by a newline count, so a pid still being written is left out: "12\n34" gives
  // 12 alone. A line that does not start with a number makes stol() throw.
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    pids.push_back(static_cast<pid_t>(std::stol(text.substr(start, end - start))));
  }
  return pids;
}

std::size_t threads_of_this_process() {
  std::size_t count = 0;
  // Each thread has one entry here, the calling one included, so the count is at least 1.
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
}

}  // namespace velorin::testing
