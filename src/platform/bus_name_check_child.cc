#include "platform/bus_name_check_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "base/os_error.h"
#include "base/unique_fd.h"
#include "platform/child_groups.h"
#include "platform/child_setup.h"

namespace velorin {

namespace {

using Clock = std::chrono::steady_clock;

// The child counts the bound from its own start, and past it takes a
// moment to let its cancelled question end (session_bus.cc): it is waited
// for this much longer before it is ended, room for a slow start of the
// program on a loaded machine.
constexpr std::chrono::milliseconds kChildGrace{3000};

// Far more than any answer: a line with a word and a library's error text.
constexpr std::size_t kMaxAnswer = 4096;

struct OwnerWord {
  BusNameOwner owner;
  std::string_view word;
};

constexpr std::array<OwnerWord, 4> kOwnerWords{{
    {BusNameOwner::Owned, "owned"},
    {BusNameOwner::NotOwned, "not-owned"},
    {BusNameOwner::NoBus, "no-bus"},
    {BusNameOwner::Unreachable, "unreachable"},
}};

// "word reason\n" as the child writes it; none when it is no answer.
std::optional<BusNameCheck> read_answer(std::string_view text) {
  if (!text.ends_with('\n')) return std::nullopt;
  text.remove_suffix(1);
  const std::size_t space = text.find(' ');
  const std::string_view word = text.substr(0, space);
  for (const OwnerWord& known : kOwnerWords) {
    if (known.word != word) continue;
    std::string reason(space == std::string_view::npos ? "" : text.substr(space + 1));
    // Only a bus that could not be asked comes with a reason.
    const bool asked = known.owner == BusNameOwner::Owned || known.owner == BusNameOwner::NotOwned;
    if (asked != reason.empty()) return std::nullopt;
    return BusNameCheck{known.owner, std::move(reason)};
  }
  return std::nullopt;
}

// Reads `fd` until its end; false when `deadline` passed first or the
// reading failed.
bool read_until(int fd, Clock::time_point deadline, std::string& text) {
  std::array<char, 512> chunk{};
  while (true) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return false;
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got == 0) return true;
    if (got < 0) return false;
    if (text.size() < kMaxAnswer) {
      text.append(chunk.data(),
                  std::min<std::size_t>(static_cast<std::size_t>(got), kMaxAnswer - text.size()));
    }
  }
}

}  // namespace

BusNameCheck check_bus_name_owner_in_child(const std::filesystem::path& executable,
                                           std::string_view name, std::chrono::milliseconds bound) {
  const auto not_asked = [](const std::string& why) {
    return BusNameCheck{BusNameOwner::Unreachable, "cannot ask it: " + why};
  };
  unique_fd read_end;
  unique_fd write_end;
  if (auto made = make_pipe(read_end, write_end); !made.ok()) {
    return not_asked(os_error_text(made.error()));
  }
  const std::vector<std::string> args{std::string(kBusNameCheckArgument), std::string(name),
                                      std::to_string(bound.count())};
  const std::vector<std::string> environment = child_environment({});
  const auto started = start_child(ChildSpawn{
      .path = executable.string(),
      .argv0 = executable.string(),
      .args = args,
      .environment = environment,
      .streams = {ChildStream::opened("/dev/null", O_RDONLY), ChildStream::copy_of(write_end.get()),
                  ChildStream::copy_of(STDERR_FILENO)},
      .kept_group = true,
      .dies_with_thread = true,
  });
  write_end.reset();
  if (!started.ok()) return not_asked(os_error_text(started.error()));
  const pid_t pid = *started;

  std::string text;
  const bool ended = read_until(read_end.get(), Clock::now() + bound + kChildGrace, text);
  // The bus library may have started a helper in the child's group.
  (void)end_child_group_and_reap(pid);
  if (!ended) return {BusNameOwner::Unreachable, session_bus_no_answer_text(bound)};
  if (auto answer = read_answer(text)) return *answer;
  return not_asked("its check gave no answer");
}

void answer_bus_name_check(std::span<const std::string> args) {
  long long bound_ms = -1;
  if (args.size() == 4) {
    const std::string& bound = args[3];
    const auto [end, error] = std::from_chars(bound.data(), bound.data() + bound.size(), bound_ms);
    if (error != std::errc{} || end != bound.data() + bound.size()) bound_ms = -1;
  }
  if (bound_ms < 0) ::_exit(2);
  const BusNameCheck check = check_bus_name_owner(args[2], std::chrono::milliseconds(bound_ms));
  std::string line;
  for (const OwnerWord& known : kOwnerWords) {
    if (known.owner == check.owner) line = known.word;
  }
  if (!check.reason.empty()) line += " " + check.reason;
  // A reason is a library's text: it stays on the one line.
  for (char& c : line) {
    if (c == '\n') c = ' ';
  }
  // The question leaves the bus library's threads running: the child ends
  // without waiting for them.
  ::_exit(print_line(stdout, line) ? 0 : 1);
}

}  // namespace velorin
