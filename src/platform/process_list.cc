#include "platform/process_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string_view>

namespace velorin {
namespace {

// Reads the next blank-separated field of `text` from `at` as a number.
template <class T>
bool next_number(std::string_view text, std::size_t& at, T& value) {
  while (at < text.size() && text[at] == ' ') ++at;
  const char* begin = text.data() + at;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(begin, end, value);
  if (ec != std::errc{} || (ptr != end && *ptr != ' ' && *ptr != '\n')) return false;
  at = static_cast<std::size_t>(ptr - text.data());
  return true;
}

bool skip_field(std::string_view text, std::size_t& at) {
  while (at < text.size() && text[at] == ' ') ++at;
  if (at >= text.size()) return false;
  while (at < text.size() && text[at] != ' ') ++at;
  return true;
}

std::optional<pid_t> pid_from_name(const char* name) {
  pid_t pid = 0;
  const std::string_view text(name);
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (ec != std::errc{} || ptr != text.data() + text.size() || pid <= 0) return std::nullopt;
  return pid;
}

}  // namespace

std::optional<ProcessInfo> parse_process_stat(std::string_view text) {
  // pid (comm) state ppid pgrp session tty_nr tpgid flags minflt cminflt
  // majflt cmajflt utime stime cutime cstime priority nice num_threads
  // itrealvalue starttime ...
  ProcessInfo info;
  std::size_t at = 0;
  if (!next_number(text, at, info.pid)) return std::nullopt;
  const std::size_t close = text.rfind(')');
  if (close == std::string_view::npos || close < at) return std::nullopt;
  at = close + 1;
  while (at < text.size() && text[at] == ' ') ++at;
  if (at >= text.size()) return std::nullopt;
  info.state = text[at++];
  if (!next_number(text, at, info.parent)) return std::nullopt;
  // Fields 5 to 21 lie between the parent and the start time (field 22).
  for (int field = 5; field <= 21; ++field) {
    if (!skip_field(text, at)) return std::nullopt;
  }
  if (!next_number(text, at, info.start_ticks)) return std::nullopt;
  return info;
}

std::optional<ProcessInfo> read_process(pid_t pid) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // A stat line is well under 1 KiB unless the command name is odd; 4 KiB
  // holds every field this reader needs.
  char buffer[4096];
  std::size_t size = 0;
  while (size < sizeof buffer) {
    const ssize_t n = ::read(fd, buffer + size, sizeof buffer - size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    size += static_cast<std::size_t>(n);
  }
  close(fd);
  auto info = parse_process_stat(std::string_view(buffer, size));
  if (!info || info->pid != pid) return std::nullopt;
  return info;
}

std::optional<std::vector<pid_t>> process_children(pid_t pid) {
  char path[48];
  std::snprintf(path, sizeof path, "/proc/%d/task", static_cast<int>(pid));
  DIR* tasks = opendir(path);
  if (tasks == nullptr) return std::nullopt;
  std::vector<pid_t> children;
  bool listed = false;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::snprintf(path, sizeof path, "/proc/%d/task/%.16s/children", static_cast<int>(pid),
                  entry->d_name);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    listed = true;
    // Pids separated by blanks; a thread with many children is read in
    // parts, the digits of a number cut at a part's end carried over. No
    // pid has more digits than `digits` holds: a longer number is skipped.
    char buffer[4096];
    char digits[12];
    std::size_t digit_count = 0;
    bool too_long = false;
    const auto end_number = [&] {
      pid_t child = 0;
      if (digit_count > 0 && !too_long) {
        if (std::from_chars(digits, digits + digit_count, child).ec == std::errc{}) {
          children.push_back(child);
        }
      }
      digit_count = 0;
      too_long = false;
    };
    while (true) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) {
        if (buffer[i] >= '0' && buffer[i] <= '9') {
          if (digit_count < sizeof digits) {
            digits[digit_count++] = buffer[i];
          } else {
            too_long = true;
          }
        } else {
          end_number();
        }
      }
    }
    end_number();
    close(fd);
  }
  closedir(tasks);
  if (!listed) return std::nullopt;
  return children;
}

Result<std::vector<ProcessInfo>, OsError> list_processes() {
  DIR* folder = opendir("/proc");
  if (folder == nullptr) return Err{OsError::last()};
  std::vector<ProcessInfo> processes;
  while (true) {
    errno = 0;
    const dirent* entry = readdir(folder);
    if (entry == nullptr) {
      const int code = errno;
      closedir(folder);
      if (code != 0) return Err{OsError{code}};
      break;
    }
    const auto pid = pid_from_name(entry->d_name);
    if (!pid) continue;
    if (auto info = read_process(*pid)) processes.push_back(*info);
  }
  return processes;
}

}  // namespace velorin
