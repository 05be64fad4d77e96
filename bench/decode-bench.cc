// Decoding a command argument from the page that carries many keys, against
// reading the same text (the yardstick): the decoding must stay a small
// multiple of the reading, however many keys the object holds.
//
//   build-bench/bench/decode-bench
//
// The two figures per size give the ratio decode/read; with a decoder that
// looks for a later repeat of every key, the ratio grows with the size.

#include <benchmark/benchmark.h>

#include <string>

#include "base/json/json.h"
#include "records/settings.h"

namespace {

std::string settings_with_extra_keys(int extra) {
  std::string text = R"({"velorinCode":false,"roots":[],"harnessPath":"","scanIntervalMinutes":15,)"
                     R"("notify":{"findings":true,"quota":true,"updates":true},"theme":"system",)"
                     R"("palette":"warm","fonts":"geist","hiddenProviders":[],"language":"system",)"
                     R"("setupDone":true)";
  for (int i = 0; i < extra; ++i) text += ",\"k" + std::to_string(i) + "\":0";
  return text + "}";
}

void BM_Read(benchmark::State& state) {
  const std::string text = settings_with_extra_keys(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(velorin::json::parse(text));
}
BENCHMARK(BM_Read)->Arg(8000)->Arg(80000)->Unit(benchmark::kMillisecond);

void BM_ReadAndDecode(benchmark::State& state) {
  const std::string text = settings_with_extra_keys(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto value = velorin::json::parse(text);
    benchmark::DoNotOptimize(velorin::settings_from_value(*value));
  }
}
BENCHMARK(BM_ReadAndDecode)->Arg(8000)->Arg(80000)->Unit(benchmark::kMillisecond);

}  // namespace
