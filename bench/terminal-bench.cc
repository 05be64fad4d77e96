// Terminal output through the session channel: an agent that writes as fast
// as it can, read from the pseudo-terminal, encoded and sent as "data"
// messages on a headless shell's channel. The yardstick is the same program
// writing the same bytes into a plain pipe, read in the same chunk size, in
// the same process; "vs_pipe" is the terminal's rate over the pipe's.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELORIN_BUILD_BENCHMARKS=ON
//   cmake --build build-bench --target terminal-bench && build-bench/bench/terminal-bench

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core/headless_shell.h"
#include "sessions/terminal.h"

extern char** environ;

namespace {

constexpr std::size_t kBytes = 256u << 20;

std::vector<std::string> head_args() {
  return {"-c", std::to_string(kBytes), "/dev/zero"};
}

// Seconds for `head` to write kBytes into a pipe that this process reads.
double pipe_seconds() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  std::vector<std::string> args = head_args();
  std::vector<char*> argv{const_cast<char*>("head")};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  posix_spawn(&pid, "/usr/bin/head", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::vector<char> buffer(16384);
  std::size_t total = 0;
  ssize_t n;
  while ((n = read(fds[0], buffer.data(), buffer.size())) > 0) total += static_cast<std::size_t>(n);
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  benchmark::DoNotOptimize(total);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::atomic<std::size_t> messages{0};

// Seconds from the start of a terminal running `head` to its "closed".
double terminal_seconds() {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  std::atomic<std::size_t> encoded{0};
  velorin::HeadlessShell shell([&](const velorin::PushedMessage& m) {
    encoded += m.payload.size();
    ++messages;
    if (m.payload == R"({"type":"closed"})") {
      std::lock_guard lock(mutex);
      done = true;
      done_cv.notify_all();
    }
  });
  auto registry = velorin::new_terminal_registry();
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  velorin::TerminalRequest request;
  request.command = velorin::PtyCommand{"/usr/bin/head", head_args(), "/", env};
  request.name = "Bench";
  const auto start = std::chrono::steady_clock::now();
  auto id = velorin::start_terminal(registry, std::move(request), 80, 24,
                                    velorin::shell_channel_sink(shell, 1));
  if (!id.ok()) return 0;
  std::unique_lock lock(mutex);
  done_cv.wait(lock, [&] { return done; });
  benchmark::DoNotOptimize(encoded.load());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds for `head` to write kBytes into a bare pseudo-terminal read here,
// without the channel: what the terminal itself allows.
double raw_pty_seconds() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  const auto start = std::chrono::steady_clock::now();
  auto pty = velorin::Pty::open({24, 80});
  if (!pty.ok()) return 0;
  auto reader = pty->output_reader();
  auto child = pty->spawn(velorin::PtyCommand{"/usr/bin/head", head_args(), "/", env});
  if (!reader.ok() || !child.ok()) return 0;
  pty->drop_child_side();
  std::vector<char> buffer(16384);
  std::size_t total = 0;
  while (true) {
    auto n = reader->read(buffer.data(), buffer.size());
    if (!n.ok() || *n == 0) break;
    total += *n;
  }
  (void)child->wait();
  benchmark::DoNotOptimize(total);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_RawPty(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(raw_pty_seconds());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBytes));
}
BENCHMARK(BM_RawPty)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PipeYardstick(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(pipe_seconds());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBytes));
}
BENCHMARK(BM_PipeYardstick)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TerminalOutputThroughChannel(benchmark::State& state) {
  double terminal = 0, pipe = 0;
  messages = 0;
  for (auto _ : state) {
    const double seconds = terminal_seconds();
    state.SetIterationTime(seconds);
    terminal += seconds;
    pipe += pipe_seconds();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBytes));
  // The pipe's time over the terminal's: the terminal's share of the
  // pipe's rate.
  state.counters["vs_pipe"] = terminal > 0 ? pipe / terminal : 0;
  state.counters["bytes_per_message"] =
      messages > 0 ? static_cast<double>(state.iterations() * kBytes) / messages : 0;
  state.counters["MB_per_s"] = terminal > 0 ? state.iterations() * (kBytes / 1e6) / terminal : 0;
}
BENCHMARK(BM_TerminalOutputThroughChannel)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
