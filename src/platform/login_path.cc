#include "platform/login_path.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "base/diagnostics.h"
#include "base/os_error.h"
#include "base/text.h"
#include "platform/thread_name.h"

namespace velorin {
namespace {

void report_probe_failure(std::string_view reason) {
  print_line(stderr, "cannot read the login shell's PATH: " + std::string(reason));
}

// The components that make two spellings of a folder the same folder.
std::vector<std::string> folder_components(std::string_view text) {
  std::vector<std::string> parts;
  if (!text.empty() && text.front() == '/') parts.push_back("/");
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    std::string_view part = text.substr(start, end - start);
    // "." only counts at the head of a relative path.
    if (!part.empty() && !(part == "." && !parts.empty())) parts.emplace_back(part);
    start = end + 1;
  }
  return parts;
}

std::vector<std::filesystem::path> process_path_entries() {
  const char* value = std::getenv("PATH");
  if (value == nullptr) return {};
  return absolute_path_entries(value);
}

}  // namespace

std::string login_shell_program() {
  const char* shell = std::getenv("SHELL");
  if (shell != nullptr && *shell != '\0') return shell;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_shell != nullptr && *found->pw_shell != '\0') {
    return found->pw_shell;
  }
  return "/bin/sh";
}

std::vector<std::filesystem::path> absolute_path_entries(std::string_view path_value) {
  std::vector<std::filesystem::path> entries;
  std::size_t start = 0;
  while (start <= path_value.size()) {
    std::size_t end = path_value.find(':', start);
    if (end == std::string_view::npos) end = path_value.size();
    std::string_view entry = path_value.substr(start, end - start);
    if (!entry.empty() && entry.front() == '/') entries.emplace_back(entry);
    start = end + 1;
  }
  return entries;
}

std::vector<std::filesystem::path> path_entries_in_shell_output(std::string_view output) {
  const std::size_t first = output.find(kLoginPathMarker);
  if (first == std::string_view::npos) return {};
  const std::size_t value_start = first + kLoginPathMarker.size();
  const std::size_t second = output.find(kLoginPathMarker, value_start);
  if (second == std::string_view::npos) return {};
  return absolute_path_entries(output.substr(value_start, second - value_start));
}

namespace {

// Ends a running probe when the program ends before it answered: the probe
// runs the user's whole profile, which must not outlive the program. A run
// holds its cancel pipe only while it lasts. Never destroyed: the
// "login-path" thread may still run while the process ends.
struct ProbeEnd {
  std::mutex mutex;
  std::condition_variable changed;
  bool ended = false;              // the program is ending: no probe starts any more
  int running = 0;                 // runs under way
  std::vector<int> cancel_writes;  // the running probes' cancel pipes
};

ProbeEnd& probe_end() {
  static auto& state = *new ProbeEnd;
  return state;
}

}  // namespace

std::vector<std::filesystem::path> login_shell_path() {
  const std::string shell = login_shell_program();
  std::string command = "printf '%s%s%s' ";
  command += kLoginPathMarker;
  command += " \"$PATH\" ";
  command += kLoginPathMarker;
  // Like every run, in a process group of its own, so that a time-out also
  // ends what a slow profile started; a profile that floods its output is
  // not kept whole.
  RunOptions options;
  options.output_limit = 1u << 20;
  ProbeEnd& end = probe_end();
  int cancel[2] = {-1, -1};
  {
    std::lock_guard lock(end.mutex);
    if (end.ended) return {};
    if (pipe2(cancel, O_CLOEXEC) == 0) {
      options.cancel_fd = cancel[0];
      end.cancel_writes.push_back(cancel[1]);
    }
    ++end.running;
  }
  auto run = run_with_timeout(shell, {"-l", "-i", "-c", command}, std::nullopt, {},
                              kLoginShellTimeout, options);
  {
    std::lock_guard lock(end.mutex);
    --end.running;
    if (options.cancel_fd >= 0) {
      std::erase(end.cancel_writes, cancel[1]);
      ::close(cancel[0]);
      ::close(cancel[1]);
    }
  }
  end.changed.notify_all();
  if (!run) {
    // Ended because the program is ending: nobody waits for the answer.
    if (run.error().kind != RunErrorKind::Cancelled) report_probe_failure(run.error().message());
    return {};
  }
  return path_entries_in_shell_output(run->stdout_text);
}

namespace {

// The probe runs once; whoever holds its lock first runs it, and every
// other caller waits there for its answer. Never destroyed: the detached
// "login-path" thread may still write the answer while the process exits.
struct Probe {
  std::mutex mutex;
  bool done = false;
  std::vector<std::filesystem::path> entries;
};

Probe& probe() {
  static auto& state = *new Probe;
  return state;
}

// Runs the probe unless it ran; the caller holds the probe's lock.
void run_probe_once() {
  Probe& state = probe();
  if (state.done) return;
  try {
    state.entries = login_shell_path();
  } catch (const std::exception& e) {
    // The answer stays empty for the rest of the process, as for a failed run.
    report_probe_failure(e.what());
  }
  state.done = true;
}

}  // namespace

const std::vector<std::filesystem::path>& login_path_entries() {
  std::lock_guard lock(probe().mutex);
  run_probe_once();
  return probe().entries;
}

void adopt_login_shell_path() {
  // The thread takes the probe's lock before this returns, so a tool search
  // made right after waits for the thread's answer instead of running the
  // probe itself.
  auto holding = std::make_shared<std::promise<void>>();
  std::future<void> held = holding->get_future();
  try {
    std::thread([holding] {
      name_current_thread("login-path");
      std::lock_guard lock(probe().mutex);
      holding->set_value();
      run_probe_once();
    }).detach();
  } catch (const std::system_error& e) {
    report_probe_failure(os_error_text(e.code().value()));
    return;
  }
  held.wait();
}

void end_login_shell_probe() {
  ProbeEnd& end = probe_end();
  std::unique_lock lock(end.mutex);
  end.ended = true;
  for (const int cancel : end.cancel_writes) {
    const char byte = 1;
    (void)!::write(cancel, &byte, 1);
  }
  // The probe's thread may not get to it in time (a busy machine): its run
  // leads a group kept among the child groups, which the program's end
  // kills (end_child_groups) while the run still keeps it.
  end.changed.wait_for(lock, kLoginShellEndBound, [&] { return end.running == 0; });
}

std::vector<std::filesystem::path> merge_path_entries(
    const std::vector<std::filesystem::path>& first,
    const std::vector<std::filesystem::path>& second,
    const std::vector<std::filesystem::path>& third) {
  std::vector<std::filesystem::path> merged;
  std::vector<std::vector<std::string>> seen;
  for (const auto* list : {&first, &second, &third}) {
    for (const std::filesystem::path& folder : *list) {
      auto components = folder_components(folder.native());
      bool known = false;
      for (const auto& other : seen) known = known || other == components;
      if (known) continue;
      seen.push_back(std::move(components));
      merged.push_back(folder);
    }
  }
  return merged;
}

std::optional<std::filesystem::path> find_in_folders(
    const std::vector<std::filesystem::path>& folders, std::string_view name) {
  for (const std::filesystem::path& folder : folders) {
    std::filesystem::path candidate = folder / name;
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error)) return candidate;
  }
  return std::nullopt;
}

std::vector<std::filesystem::path> system_tool_folders() {
#ifndef NDEBUG
  if (const char* value = std::getenv("VELORIN_SYSTEM_TOOL_FOLDERS")) {
    return absolute_path_entries(value);
  }
#endif
  return {"/opt/homebrew/bin", "/usr/local/bin"};
}

std::vector<std::filesystem::path> tool_search_folders(const std::filesystem::path& home) {
  std::vector<std::filesystem::path> fixed = {
      home / ".local" / "bin",
      home / ".bun" / "bin",
      home / ".cargo" / "bin",
      home / ".claude" / "local",
  };
  for (auto& folder : system_tool_folders()) fixed.push_back(std::move(folder));
  fixed.push_back(home / ".npm-global" / "bin");
  return merge_path_entries(login_path_entries(), process_path_entries(), fixed);
}

std::optional<std::filesystem::path> find_tool(std::string_view name,
                                               const std::filesystem::path& home) {
  return find_in_folders(tool_search_folders(home), name);
}

Result<std::string, std::string> tool_path(const std::filesystem::path& program) {
  std::vector<std::filesystem::path> first;
  const std::filesystem::path folder = program.parent_path();
  if (folder.is_absolute()) first.push_back(folder);
  const auto& login = login_path_entries();
  first.insert(first.end(), login.begin(), login.end());
  const auto entries = merge_path_entries(first, process_path_entries(), {});
  std::string value;
  for (const std::filesystem::path& entry : entries) {
    if (entry.native().find(':') != std::string::npos) {
      return Err{"the folder " + lossy_utf8(entry.native()) +
                 " holds \":\", which a PATH value cannot carry"};
    }
    if (!value.empty()) value += ':';
    value += entry.native();
  }
  return value;
}

Result<RunOutput, RunError> run_tool_with_timeout(const std::filesystem::path& program,
                                                  const std::vector<std::string>& args,
                                                  std::chrono::milliseconds timeout) {
  auto path = tool_path(program);
  if (!path) return Err{RunError{RunErrorKind::InvalidInput, 0, path.error()}};
  return run_with_timeout(program.native(), args, std::nullopt, {{"PATH", lossy_utf8(*path)}},
                          timeout);
}

}  // namespace velorin
