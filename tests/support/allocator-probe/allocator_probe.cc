// The program's allocator settings and hand-back in a process of their own,
// built without the sanitizers: under AddressSanitizer the sanitizer's
// allocator serves every block and the hand-back is compiled out, so only
// a program like this one shows what they do.
//
//     allocator-probe hand-back     a burst of threads allocates and frees
//                                   64 MiB in blocks below the size that
//                                   goes straight back to the system; prints
//                                   "held KIB returned KIB": the burst's
//                                   memory the process still held once it
//                                   ended, and what the hand-back gave back
//     allocator-probe first-calls   the first hand-backs of the process come
//                                   from 16 threads at once; exits 0
//
// Exit status 2 for a wrong argument.

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/allocator.h"

namespace {

long resident_kib() {
  long pages = 0;
  long resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

constexpr int kThreads = 4;
constexpr int kBlocksPerThread = 1024;
constexpr std::size_t kBlockSize = 16 * 1024;

// Each thread of the burst keeps its last block, as the program keeps what a
// burst produced: the arenas cannot shrink from their end and keep every
// block freed below it.
int hand_back() {
  const long before = resident_kib();
  std::vector<void*> kept(kThreads, nullptr);
  std::vector<std::thread> burst;
  for (int t = 0; t < kThreads; ++t) {
    burst.emplace_back([&kept, t] {
      std::vector<void*> blocks;
      for (int i = 0; i < kBlocksPerThread; ++i) {
        void* block = std::malloc(kBlockSize);
        std::memset(block, 1, kBlockSize);
        blocks.push_back(block);
      }
      kept[t] = blocks.back();
      blocks.pop_back();
      for (void* block : blocks) std::free(block);
    });
  }
  for (auto& thread : burst) thread.join();
  const long held = resident_kib() - before;
  velorin::return_freed_memory();
  const long returned = held - (resident_kib() - before);
  std::printf("held %ld returned %ld\n", held, returned);
  for (void* block : kept) std::free(block);
  return 0;
}

int first_calls() {
  constexpr int kCallers = 16;
  std::atomic<int> waiting{kCallers};
  std::vector<std::thread> threads;
  for (int i = 0; i < kCallers; ++i) {
    threads.emplace_back([&waiting] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) {
      }
      velorin::return_freed_memory();
    });
  }
  for (auto& thread : threads) thread.join();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  velorin::tune_allocator();
  const std::string_view mode = argc == 2 ? argv[1] : "";
  if (mode == "hand-back") return hand_back();
  if (mode == "first-calls") return first_calls();
  std::fprintf(stderr, "usage: allocator-probe hand-back | first-calls\n");
  return 2;
}
