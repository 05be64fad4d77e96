#pragma once

// The machine's process list, read from /proc. Each process is known by its
// pid, its parent, its scheduler state and its start time in clock ticks
// after boot; the start time tells a process from a later one that reuses the
// same pid.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/os_error.h"
#include "base/result.h"

namespace velorin {

struct ProcessInfo {
  pid_t pid = 0;
  pid_t parent = 0;
  char state = '?';               // "R", "S", "D", "Z", "T", ...
  std::uint64_t start_ticks = 0;  // start time after boot, in clock ticks

  bool zombie() const { return state == 'Z'; }
};

// Parses the text of /proc/<pid>/stat. The command name in parentheses may
// hold blanks and ")", so the fields are read after the last ")". None when
// the text is cut short or malformed.
std::optional<ProcessInfo> parse_process_stat(std::string_view text);

// One process's record; none when it does not exist (any more) or its record
// cannot be read.
std::optional<ProcessInfo> read_process(pid_t pid);

// The children of a process as the kernel lists them (the "children" file
// of each of its threads), without reading the rest of /proc; none when
// the process is gone or the kernel does not keep the lists.
std::optional<std::vector<pid_t>> process_children(pid_t pid);

// Every process whose record could be read, in the order /proc lists them.
// A process that ends while the list is read is left out. Fails only when
// /proc itself cannot be read.
Result<std::vector<ProcessInfo>, OsError> list_processes();

}  // namespace velorin
