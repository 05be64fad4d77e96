// Reading a large agent file: our reader against nlohmann::json (the
// yardstick, used here only) on the same generated 20 MB text, shaped like a
// ~/.claude.json that has seen many projects: a projects map of nested
// objects, long prompt texts with escapes and non-ASCII letters, numbers of
// every kind and arrays, indented by two spaces. The last lines print our
// speed as a ratio of the yardstick's (at least 1.0 is the goal): a whole
// read, and the scan's read that keeps only the servers.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELORIN_BUILD_BENCHMARKS=ON
//   cmake --build build-bench --target json-bench && build-bench/bench/json-bench

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "base/parse_limit.h"

namespace {

namespace vj = velorin::json;

// A small deterministic generator, so every run reads the same text.
class Random {
 public:
  std::uint64_t next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return state_ >> 33;
  }
  std::uint64_t below(std::uint64_t n) { return next() % n; }

 private:
  std::uint64_t state_ = 0x5eed;
};

std::string words(Random& r, std::size_t count) {
  static const char* kWords[] = {
      "fix",     "the",        "failing",        "test",        "in",        "src/scan/findings.cc",
      "añade",   "un",         "botón",          "refactor",    "hook",      "über",
      "größe",   "\"quoted\"", "path\\to\\file", "line\nbreak", "tab\there", "→",
      "emoji 😀", "ok"};
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += ' ';
    out += kWords[r.below(std::size(kWords))];
  }
  return out;
}

std::string hex_id(Random& r, std::size_t digits) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < digits; ++i) out += kHex[r.below(16)];
  return out;
}

vj::Value project(Random& r) {
  vj::Value p = vj::Value::object();
  vj::Value tools = vj::Value::array();
  for (int i = 0; i < 4; ++i)
    tools.push(vj::Value::string("Bash(npm run test:" + hex_id(r, 4) + ")"));
  p.add("allowedTools", tools);
  vj::Value history = vj::Value::array();
  const int entries = 10 + static_cast<int>(r.below(20));
  for (int i = 0; i < entries; ++i) {
    vj::Value entry = vj::Value::object();
    entry.add("display", vj::Value::string(words(r, 20 + r.below(200))));
    entry.add("pastedContents", vj::Value::object());
    history.push(std::move(entry));
  }
  p.add("history", history);
  p.add("mcpContextUris", vj::Value::array());
  vj::Value servers = vj::Value::object();
  vj::Value server = vj::Value::object();
  server.add("type", vj::Value::string("stdio"));
  server.add("command", vj::Value::string("npx"));
  server.add("args", vj::Value::array({vj::Value::string("-y"),
                                       vj::Value::string("@scope/server-" + hex_id(r, 6))}));
  server.add("env", vj::Value::object());
  servers.add("server-" + hex_id(r, 3), server);
  p.add("mcpServers", servers);
  p.add("enabledMcpjsonServers", vj::Value::array());
  p.add("hasTrustDialogAccepted", vj::Value::boolean(r.below(2) == 0));
  p.add("projectOnboardingSeenCount", vj::Value::unsigned_integer(r.below(10)));
  p.add("lastCost", vj::Value::floating(static_cast<double>(r.below(1000000)) / 7919.0));
  p.add("lastAPIDuration", vj::Value::unsigned_integer(r.below(10000000)));
  p.add("lastLinesAdded", vj::Value::unsigned_integer(r.below(5000)));
  p.add("lastLinesRemoved", vj::Value::integer(-static_cast<std::int64_t>(r.below(50))));
  p.add("lastTotalInputTokens", vj::Value::unsigned_integer(r.below(100000000)));
  p.add("lastSessionId", vj::Value::string(hex_id(r, 8) + "-" + hex_id(r, 4) + "-" + hex_id(r, 4) +
                                           "-" + hex_id(r, 12)));
  vj::Value usage = vj::Value::object();
  vj::Value model = vj::Value::object();
  model.add("inputTokens", vj::Value::unsigned_integer(r.below(1000000)));
  model.add("costUSD", vj::Value::floating(static_cast<double>(r.below(100000)) * 1e-5));
  usage.add("claude-model-" + hex_id(r, 2), model);
  p.add("lastModelUsage", usage);
  vj::Value files = vj::Value::array();
  for (int i = 0; i < 5; ++i) files.push(vj::Value::string("src/" + hex_id(r, 6) + ".ts"));
  p.add("exampleFiles", files);
  return p;
}

const std::string& agent_file() {
  static const std::string text = [] {
    Random r;
    vj::Value root = vj::Value::object();
    root.add("numStartups", vj::Value::unsigned_integer(1234));
    root.add("installMethod", vj::Value::string("native"));
    root.add("autoUpdates", vj::Value::boolean(true));
    vj::Value tips = vj::Value::object();
    for (int i = 0; i < 40; ++i)
      tips.add("tip-" + hex_id(r, 5), vj::Value::unsigned_integer(r.below(900)));
    root.add("tipsHistory", tips);
    root.add("userID", vj::Value::string(hex_id(r, 64)));
    vj::Value projects = vj::Value::object();
    // Each project's own compact size: some 10% below its indented size, so
    // the whole file comes to about 20 MB.
    std::size_t size = 0;
    for (int i = 0; size < (18u << 20); ++i) {
      vj::Value p = project(r);
      size += vj::to_compact(p).size();
      projects.add("/home/someone/code/client-" + std::to_string(i) + "/" + hex_id(r, 10),
                   std::move(p));
    }
    root.add("projects", std::move(projects));
    std::string out = vj::to_pretty(root);
    return out;
  }();
  return text;
}

void BM_VelorinRead(benchmark::State& state) {
  const std::string& text = agent_file();
  for (auto _ : state) {
    vj::Document doc = vj::read_document(text);
    if (doc.syntax_error) state.SkipWithError(doc.syntax_error->to_string().c_str());
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_VelorinRead)->Unit(benchmark::kMillisecond);

// The scan's read of ~/.claude.json: only the user's MCP servers are kept,
// the rest is checked and dropped.
void BM_VelorinReadServers(benchmark::State& state) {
  const std::string& text = agent_file();
  for (auto _ : state) {
    vj::Document doc = vj::read_document(text, {velorin::kParseMemoryLimit, {"mcpServers"}});
    if (doc.syntax_error) state.SkipWithError(doc.syntax_error->to_string().c_str());
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_VelorinReadServers)->Unit(benchmark::kMillisecond);

void BM_NlohmannParse(benchmark::State& state) {
  const std::string& text = agent_file();
  for (auto _ : state) {
    nlohmann::json doc = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

// Prints the usual table, and remembers each benchmark's bytes per second.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // With repetitions, the median stands for the benchmark.
      if (!run.aggregate_name.empty() && run.aggregate_name != "median") continue;
      auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end()) speed[run.run_name.function_name] = it->second.value;
    }
  }
  std::map<std::string, double> speed;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::fprintf(stderr, "agent file: %.1f MB\n", static_cast<double>(agent_file().size()) / 1e6);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto theirs = reporter.speed.find("BM_NlohmannParse");
  for (const char* name : {"BM_VelorinRead", "BM_VelorinReadServers"}) {
    const auto ours = reporter.speed.find(name);
    if (ours != reporter.speed.end() && theirs != reporter.speed.end() && theirs->second > 0) {
      std::printf("%s %.1f MB/s, nlohmann::json %.1f MB/s, ratio %.2f\n", name, ours->second / 1e6,
                  theirs->second / 1e6, ours->second / theirs->second);
    }
  }
  return 0;
}
