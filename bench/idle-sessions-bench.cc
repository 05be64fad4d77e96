// What running sessions cost while their agents sit idle: terminals whose
// agent is a `sleep`, left alone, the CPU time this process spends on them
// over a few seconds. The yardstick, measured in the same run, is one read
// of the whole process list (what watching an agent used to cost ten times
// a second): "listings_per_s" is a session's CPU time per second in such
// reads, "core_percent" its share of one core.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELORIN_BUILD_BENCHMARKS=ON
//   cmake --build build-bench --target idle-sessions-bench && build-bench/bench/idle-sessions-bench

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/process_list.h"
#include "sessions/terminal.h"

extern char** environ;

namespace {

constexpr auto kSettle = std::chrono::milliseconds(1500);
constexpr auto kWatched = std::chrono::seconds(6);

// CPU seconds (user and system) this process has used so far.
double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU seconds per second of `sessions` idle terminals, less the same
// process's cost with none.
double idle_cost(int sessions) {
  auto registry = velorin::new_terminal_registry();
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  for (int i = 0; i < sessions; ++i) {
    velorin::TerminalRequest request;
    request.command = velorin::PtyCommand{"/bin/sleep", {"3600"}, "/", env};
    request.name = "Bench";
    (void)velorin::start_terminal(registry, std::move(request), 80, 24,
                                  [](const std::string&) { return std::optional<std::string>(); });
  }
  std::this_thread::sleep_for(kSettle);
  const double before = cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(kWatched);
  const double used = cpu_seconds() - before;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  (void)velorin::stop_all_terminals(*registry).get();
  return used / wall;
}

// CPU seconds of one read of the whole process list.
double listing_seconds() {
  constexpr int kRounds = 200;
  const double before = cpu_seconds();
  for (int i = 0; i < kRounds; ++i) benchmark::DoNotOptimize(velorin::list_processes());
  return (cpu_seconds() - before) / kRounds;
}

void BM_IdleSessions(benchmark::State& state) {
  const int sessions = static_cast<int>(state.range(0));
  double per_session = 0;
  for (auto _ : state) {
    const double baseline = idle_cost(0);
    per_session = (idle_cost(sessions) - baseline) / sessions;
  }
  const double listing = listing_seconds();
  state.counters["core_percent"] = 100 * per_session;
  state.counters["listings_per_s"] = listing > 0 ? per_session / listing : 0;
  state.counters["processes"] = static_cast<double>(velorin::list_processes()->size());
}
BENCHMARK(BM_IdleSessions)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
