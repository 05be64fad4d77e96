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
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

bool process_ends(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (process_runs(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

std::vector<pid_t> processes_working_in(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  const fs::path inside = fs::weakly_canonical(folder);
  std::vector<pid_t> found;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    pid_t pid = 0;
    const auto [end, parsed] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (parsed != std::errc() || end != name.data() + name.size()) continue;
    std::error_code gone;
    const fs::path cwd = fs::read_symlink(entry.path() / "cwd", gone);
    if (gone) continue;
    const auto [in, rest] = std::mismatch(inside.begin(), inside.end(), cwd.begin(), cwd.end());
    if (in == inside.end() && process_runs(pid)) found.push_back(pid);
  }
  return found;
}

}  // namespace velorin::testing
