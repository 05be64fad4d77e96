#include "support/processes.h"

#include <chrono>
#include <string>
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

}  // namespace velorin::testing
