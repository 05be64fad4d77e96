#include "platform/child_keeper.h"

#include <fcntl.h>

#include <mutex>
#include <vector>

#include "base/os_error.h"
#include "base/unique_fd.h"
#include "platform/child_groups.h"
#include "platform/child_keeper_protocol.h"
#include "platform/child_setup.h"
#include "platform/installation.h"

namespace velorin {

Status<std::string> start_child_keeper() {
  auto executable = own_executable();
  if (!executable) return Err{"cannot find the child keeper: " + executable.error()};
  return start_child_keeper(executable->parent_path() / kChildKeeperFile);
}

Status<std::string> start_child_keeper(const std::filesystem::path& program) {
  static std::mutex mutex;
  static bool started = false;
  std::lock_guard lock(mutex);
  if (started) return {};
  const auto failed = [&](int error) -> Status<std::string> {
    return Err{"cannot start the child keeper " + program.string() + ": " + os_error_text(error)};
  };
  unique_fd read_end;
  unique_fd write_end;
  if (auto made = make_pipe(read_end, write_end); !made) return failed(made.error());
  // Its own group, so that a kill of this program's group spares it, and
  // the root folder, so that it holds no folder of the program's.
  const std::vector<std::string> args;
  const std::vector<std::string> environment = child_environment({});
  auto spawned = start_child(ChildSpawn{
      .path = program.string(),
      .argv0 = program.string(),
      .args = args,
      .environment = environment,
      .streams = {ChildStream::copy_of(read_end.get()), ChildStream::opened("/dev/null", O_WRONLY),
                  ChildStream::opened("/dev/null", O_WRONLY)},
      .cwd = "/",
      .own_process_group = true,
  });
  if (!spawned) return failed(spawned.error());
  // The keeper is never waited for: it ends after this process, once the
  // pipe's one writer is gone.
  tell_child_keeper_through(write_end.release());
  started = true;
  return {};
}

}  // namespace velorin
