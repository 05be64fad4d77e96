#pragma once

// Everything the sessions subsystem keeps for the application's life: the
// sessions database behind its lock, the terminal registry, the quit state
// and the folders it works in. Each part is shared, so that threads and
// terminal end steps hold their own copies.
//
// Locks: the quit state's lock and the terminal registry's are only held
// for a moment and never with another one.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/result.h"
#include "sessions/session_store.h"
#include "sessions/terminal.h"

namespace velorin {

enum class QuitPhase {
  Idle,
  Asking,       // a quit waits for the user's answer
  Exiting,      // terminals are being stopped and the data saved
  ExitAllowed,  // the program may end now
};

struct QuitState {
  std::mutex lock;
  QuitPhase phase = QuitPhase::Idle;
  int exit_code = 0;  // the code of the request that started the quit
  // The user's session ended: nobody is left to ask, so a failed stop or
  // save is told on standard error and the program ends all the same.
  bool session_ended = false;
};

struct SessionsState {
  std::filesystem::path sessions_folder;
  // Where OMP sessions write their status files.
  std::filesystem::path status_folder;
  std::shared_ptr<SharedSessionStore> store;
  std::shared_ptr<TerminalRegistry> terminals;
  std::shared_ptr<QuitState> quit;
  // The folder the program's resource files are found in, or why it is
  // unknown.
  Result<std::filesystem::path, std::string> resource_folder = Err{std::string("not set")};
  // Asked by every start before it changes anything; its error refuses the
  // start. velorin-cmd holds the home's instance lock from here, so that a
  // clean-up does not delete what its sessions write back.
  std::function<Status<std::string>()> before_start;
};

// Loads sessions.json from the sessions folder (never fails: problems stay
// in the store as its load error), with an empty terminal registry and an
// idle quit state.
std::shared_ptr<SessionsState> load_sessions_state(
    const std::filesystem::path& sessions_folder, const std::optional<std::filesystem::path>& home,
    Result<std::filesystem::path, std::string> resource_folder);

// The folder of the running program's executable, where its resources are
// shipped; the system's error text when it cannot be told.
Result<std::filesystem::path, std::string> program_resource_folder();

QuitPhase quit_phase(QuitState& quit);

}  // namespace velorin
