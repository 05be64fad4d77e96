// Loading sessions.json (read, decode and the checks, the one for
// duplicate linked projects among them) against decoding the same text
// alone (the yardstick), at 1,000 and 10,000 linked projects: the load must
// stay a small multiple of the decoding however many projects the file
// links. With a check that compares every pair of projects, the ratio grows
// with the count.
//
//   build-bench/bench/sessions-db-bench

#include <benchmark/benchmark.h>

#include <string>

#include "records/sessions_db.h"
#include "sessions/session_store.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string database_text(int spaces) {
  velorin::Database db;
  db.next_id = static_cast<std::uint64_t>(spaces) + 1;
  for (int i = 1; i <= spaces; ++i) {
    velorin::SpaceRecord space;
    space.id = "space-" + std::to_string(i);
    space.name = "project-" + std::to_string(i);
    space.path = "/home/ann/code/project-" + std::to_string(i);
    if (i % 2 == 0) space.common_dir = fs::path(space.path) / ".git";
    db.spaces.emplace(space.id, space);
  }
  return *velorin::encode_database(db);
}

void BM_Decode(benchmark::State& state) {
  const std::string text = database_text(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(velorin::decode_database(text));
}
BENCHMARK(BM_Decode)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_Load(benchmark::State& state) {
  velorin::testing::TempDir dir;
  velorin::testing::write_file(dir / "sessions.json",
                               database_text(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    velorin::SessionStore store = velorin::load_session_store(dir.path(), std::nullopt);
    if (store.load_error) state.SkipWithError(store.load_error->c_str());
    benchmark::DoNotOptimize(store);
  }
}
BENCHMARK(BM_Load)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
