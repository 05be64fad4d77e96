// The user MCP servers of a large ~/.claude.json: the file is read and
// parsed once per scan. Yardsticks in the same process: a plain read of the
// same bytes, and (when its header is installed) nlohmann::json parsing
// them. Compare the ratios, not the absolute times.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELORIN_BUILD_BENCHMARKS=ON
//   cmake --build build-bench --target claude-json-bench && build-bench/bench/claude-json-bench

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "platform/file_read.h"
#include "scan/host_files.h"
#include "scan/hosts.h"
#include "support/temp_dir.h"

#if __has_include(<nlohmann/json.hpp>)  // the yardstick, when installed
#include <nlohmann/json.hpp>
#define VELORIN_BENCH_NLOHMANN 1
#endif

namespace {

namespace fs = std::filesystem;
using velorin::testing::TempDir;
using velorin::testing::write_file;

// About 20 MB shaped like Claude Code's file: many projects with their
// history of prompts, and a few servers at the top.
std::string claude_json() {
  std::string text = R"({"numStartups": 412, "mcpServers": {)"
                     R"("docs": {"command": "npx", "args": ["-y", "docs-mcp"]},)"
                     R"("remote": {"url": "https://mcp.example.com/v1"}}, "projects": {)";
  const std::string prompt(180, 'p');
  for (int project = 0; text.size() < (20u << 20); ++project) {
    if (project > 0) text += ',';
    text += "\"/home/ana/code/project-" + std::to_string(project) +
            "\": {\"allowedTools\": [], \"history\": [";
    for (int entry = 0; entry < 40; ++entry) {
      if (entry > 0) text += ',';
      text += R"({"display": ")" + prompt + R"(\n\"quoted\" \u00e9", "pastedContents": {}})";
    }
    text += R"(], "lastCost": 1.25, "lastDuration": 84021, "hasTrustDialogAccepted": true})";
  }
  text += "}}";
  return text;
}

struct Fixture {
  Fixture() : home(fs::canonical(dir.path())) { write_file(home / ".claude.json", claude_json()); }
  TempDir dir;
  fs::path home;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void set_bytes(benchmark::State& state) {
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(
                                                   fs::file_size(fixture().home / ".claude.json")));
}

void BM_PlainRead(benchmark::State& state) {
  const fs::path file = fixture().home / ".claude.json";
  for (auto _ : state) {
    benchmark::DoNotOptimize(velorin::read_regular_file(file, velorin::kAgentFileLimit));
  }
  set_bytes(state);
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

void BM_ClaudeUserServers(benchmark::State& state) {
  const fs::path home = fixture().home;
  for (auto _ : state) {
    velorin::HostScan scan;
    scan.home = home;
    scan.owners = {[](std::string_view, const std::optional<velorin::LinkInfo>&) {
                     return velorin::ItemOwner{};
                   },
                   [](std::string_view, std::string_view) { return velorin::ItemOwner{}; }};
    velorin::check_claude_user_servers(scan, home / ".claude.json");
    if (scan.items.size() != 2) state.SkipWithError("the two servers were not found");
    benchmark::DoNotOptimize(scan.items);
  }
  set_bytes(state);
}
BENCHMARK(BM_ClaudeUserServers)->Unit(benchmark::kMillisecond);

#ifdef VELORIN_BENCH_NLOHMANN
void BM_NlohmannReadAndParse(benchmark::State& state) {
  const fs::path file = fixture().home / ".claude.json";
  for (auto _ : state) {
    auto bytes = velorin::read_regular_file(file, velorin::kAgentFileLimit);
    auto document = nlohmann::ordered_json::parse(*bytes);
    benchmark::DoNotOptimize(document);
  }
  set_bytes(state);
}
BENCHMARK(BM_NlohmannReadAndParse)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
