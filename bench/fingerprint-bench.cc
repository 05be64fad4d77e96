// Fingerprinting the folders a scan hashes: a skill-like tree of many small
// files, and one large file streamed through the hash.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELORIN_BUILD_BENCHMARKS=ON
//   cmake --build build-bench --target fingerprint-bench && build-bench/bench/fingerprint-bench

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "scan/findings.h"
#include "support/temp_dir.h"

namespace {

using velorin::testing::TempDir;
using velorin::testing::write_file;

void BM_FingerprintTree(benchmark::State& state) {
  TempDir folder;
  const int files = static_cast<int>(state.range(0));
  for (int i = 0; i < files; ++i) {
    write_file(folder / ("skills/s" + std::to_string(i % 20) + "/file" + std::to_string(i) + ".md"),
               std::string(2048, static_cast<char>('a' + i % 26)));
  }
  const std::vector<velorin::HashInput> inputs{velorin::path_input(folder.path(), "skills")};
  for (auto _ : state) benchmark::DoNotOptimize(velorin::fingerprint(inputs));
  state.SetItemsProcessed(state.iterations() * files);
}
BENCHMARK(BM_FingerprintTree)->Arg(100)->Arg(2000);

void BM_FingerprintLargeFile(benchmark::State& state) {
  TempDir folder;
  const auto size = static_cast<std::size_t>(state.range(0));
  write_file(folder / "big.bin", std::string(size, 'x'));
  const std::vector<velorin::HashInput> inputs{velorin::path_input(folder.path() / "big.bin", "f")};
  for (auto _ : state) benchmark::DoNotOptimize(velorin::fingerprint(inputs));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_FingerprintLargeFile)->Arg(64 << 20);

}  // namespace
