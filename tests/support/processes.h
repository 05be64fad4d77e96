#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace velorin::testing {

// Whether a process of that id still runs (a zombie does not).
bool process_runs(pid_t pid);

// Whether a killed process ends within a few seconds: a SIGKILL is sent at
// once, but on a busy machine the process takes a moment to go.
bool process_ends(pid_t pid);

// The running processes (zombies aside) whose working folder is `folder` or
// lies inside it.
std::vector<pid_t> processes_working_in(const std::filesystem::path& folder);

// Each process as "pid (command line) in folder; ", for a failure's
// message: what was left and where.
std::string describe_processes(const std::vector<pid_t>& pids);

// The process ids a fake program wrote to `record`, one a line; a last
// line still being written is left out, a missing record is none.
std::vector<pid_t> recorded_pids(const std::filesystem::path& record);

// How many threads this process has now.
std::size_t threads_of_this_process();

}  // namespace velorin::testing
