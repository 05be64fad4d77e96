#include "platform/allocator.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>

namespace velorin {
namespace {

// The work in a burst runs on a dozen threads at most; those that share an
// arena wait for each other only for the moment of an allocation the
// thread's own cache cannot serve.
constexpr int kArenas = 4;

// Blocks from this size on are the texts of files and of the Snapshot, made
// and freed a few times a burst: the cost of asking the system for each is
// small beside reading them.
constexpr int kStraightFromTheSystem = 1 << 20;

bool set_by_user(const char* variable, const char* tunable) {
  if (const char* value = std::getenv(variable); value && *value) return true;
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  return tunables && std::strstr(tunables, tunable) != nullptr;
}

}  // namespace

void tune_allocator() {
  if (!set_by_user("MALLOC_ARENA_MAX", "glibc.malloc.arena_max")) {
    (void)mallopt(M_ARENA_MAX, kArenas);
  }
  // Setting either threshold keeps the allocator from moving both on its own.
  if (!set_by_user("MALLOC_MMAP_THRESHOLD_", "glibc.malloc.mmap_threshold") &&
      !set_by_user("MALLOC_TRIM_THRESHOLD_", "glibc.malloc.trim_threshold")) {
    (void)mallopt(M_MMAP_THRESHOLD, kStraightFromTheSystem);
  }
}

void return_freed_memory() {
  // Under AddressSanitizer the sanitizer's allocator serves every block and
  // the C library's stays unused and unset: trimming it gives nothing back,
  // and the first trims of a process from several threads at once race in
  // the library's late set-up of it and crash.
#if !defined(__SANITIZE_ADDRESS__)
  (void)malloc_trim(0);
#endif
}

}  // namespace velorin
