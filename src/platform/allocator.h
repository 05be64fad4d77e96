#pragma once

// The C library's allocator, set for a program that stays open for days and
// does its heavy work in bursts: a scan, a quota reading or a tools' check
// parses files of tens of MB on threads that start and end with the work.
// Left alone, the allocator gives each new thread an arena of its own, up to
// eight per core, and keeps what those threads free in their arenas instead
// of giving it back: the program's memory then grows with every burst. And
// once a block of tens of MB (a file's text) is freed, it raises the size
// from which blocks come straight from the system to that block's, and what
// a thread's arena may keep unused above its last block to twice that, so
// every later file's text lands in an arena, which then holds on to it.

namespace velorin {

// Limits the allocator to a few arenas, and has every block of 1 MiB or more
// come straight from the system and go straight back when freed. Call it
// first thing in main, before any thread starts. What the user set through
// the environment (MALLOC_ARENA_MAX, MALLOC_MMAP_THRESHOLD_,
// MALLOC_TRIM_THRESHOLD_ or their names in GLIBC_TUNABLES) is left as it is.
void tune_allocator();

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
