#include "platform/child_setup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace velorin {

Status<int> make_pipe(unique_fd& read_end, unique_fd& write_end) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return Err{errno};
  read_end = unique_fd(fds[0]);
  write_end = unique_fd(fds[1]);
  for (unique_fd* end : {&read_end, &write_end}) {
    if (end->get() > STDERR_FILENO) continue;
    int moved = fcntl(end->get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0) return Err{errno};
    *end = unique_fd(moved);
  }
  return {};
}

std::vector<std::string> child_environment(const EnvPairs& pairs,
                                           const std::function<bool(std::string_view)>& drop) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (drop && drop(text.substr(0, text.find('=')))) continue;
    entries.emplace_back(text);
  }
  for (const auto& [name, value] : pairs) {
    const std::string prefix = name + "=";
    bool replaced = false;
    std::erase_if(entries, [&](std::string& entry) {
      if (!entry.starts_with(prefix)) return false;
      if (replaced) return true;
      entry = prefix + value;
      replaced = true;
      return false;
    });
    if (!replaced) entries.push_back(prefix + value);
  }
  return entries;
}

}  // namespace velorin
