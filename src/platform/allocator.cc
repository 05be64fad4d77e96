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

bool arena_limit_set_by_user() {
  if (const char* value = std::getenv("MALLOC_ARENA_MAX"); value && *value) return true;
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  return tunables && std::strstr(tunables, "glibc.malloc.arena_max") != nullptr;
}

}  // namespace

void limit_allocator_arenas() {
  if (!arena_limit_set_by_user()) (void)mallopt(M_ARENA_MAX, kArenas);
}

void return_freed_memory() {
  (void)malloc_trim(0);
}

}  // namespace velorin
