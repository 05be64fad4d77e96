#pragma once

// The C library's allocator, set for a program that stays open for days and
// does its heavy work in bursts: a scan, a quota reading or a tools' check
// parses files of tens of MB on threads that start and end with the work.
// Left alone, the allocator gives each new thread an arena of its own, up to
// eight per core, and keeps what those threads free in their arenas instead
// of giving it back: the program's memory then grows with every burst.

namespace velorin {

// Limits the allocator to a few arenas. Call it first thing in main, before
// any thread starts. An arena limit the user set through the environment
// (MALLOC_ARENA_MAX, or arena_max in GLIBC_TUNABLES) is left as it is.
void limit_allocator_arenas();

// Hands the memory that the allocator holds free back to the system; called
// when a burst of work has ended.
void return_freed_memory();

// Calls return_freed_memory when the scope that holds it ends, however it
// ends: declared first in a burst's function, after everything the burst
// freed on its way out.
class ReturnFreedMemoryAtEnd {
 public:
  ReturnFreedMemoryAtEnd() = default;
  ~ReturnFreedMemoryAtEnd() { return_freed_memory(); }
  ReturnFreedMemoryAtEnd(const ReturnFreedMemoryAtEnd&) = delete;
  ReturnFreedMemoryAtEnd& operator=(const ReturnFreedMemoryAtEnd&) = delete;
};

}  // namespace velorin
