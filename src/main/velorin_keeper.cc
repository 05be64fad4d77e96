// velorin-keeper: ends the program's child groups when the program ends,
// however it ends. The program starts it first and tells it of each process
// group it keeps and forgets (platform/child_keeper_protocol.h) over a pipe
// whose only writer is the program. When that pipe closes, the program has
// ended (a SIGKILL included, which no handler of its own sees): the keeper
// kills every group it was told of and still keeps, then exits. It never
// outlives the program, and nothing else ends it: it leads a group of its
// own and ignores the signals a terminal or a quit sends.

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/child_keeper_protocol.h"

namespace {

std::array<velorin::KeeperMessage, velorin::kKeptChildGroups> groups{};
int group_count = 0;

void keep(velorin::KeeperMessage group) {
  if (group_count < velorin::kKeptChildGroups) groups[group_count++] = group;
}

void forget(velorin::KeeperMessage group) {
  for (int i = 0; i < group_count; ++i) {
    if (groups[i] == group) {
      groups[i] = groups[--group_count];
      return;
    }
  }
}

}  // namespace

int main() {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU}) {
    ::signal(signal, SIG_IGN);
  }
  // What a read ended in the middle of a message.
  std::array<char, 4096> buffer;
  std::size_t held = 0;
  while (true) {
    const ssize_t n = ::read(STDIN_FILENO, buffer.data() + held, buffer.size() - held);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    held += static_cast<std::size_t>(n);
    std::size_t at = 0;
    for (; held - at >= sizeof(velorin::KeeperMessage); at += sizeof(velorin::KeeperMessage)) {
      velorin::KeeperMessage group;
      std::memcpy(&group, buffer.data() + at, sizeof group);
      if (group > 0) keep(group);
      if (group < 0) forget(-group);
    }
    std::memmove(buffer.data(), buffer.data() + at, held - at);
    held -= at;
  }
  // Every forget the program wrote came before the end of the pipe, so each
  // id left names a group whose leader the program never reaped.
  for (int i = 0; i < group_count; ++i) (void)::kill(-groups[i], SIGKILL);
  return 0;
}
