/*
 * Assembles the sessions state from its folder, a loaded store, a new terminal registry and an
 * idle quit state.
 */
#include "sessions/sessions_state.h"

#include <utility>

#include "platform/installation.h"

namespace velorin {

std::shared_ptr<SessionsState> load_sessions_state(
    const std::filesystem::path& sessions_folder, const std::optional<std::filesystem::path>& home,
    Result<std::filesystem::path, std::string> resource_folder) {
  auto state = std::make_shared<SessionsState>();
  state->sessions_folder = sessions_folder;
  state->status_folder = session_status_folder(sessions_folder);
  state->store = std::make_shared<SharedSessionStore>();
  state->store->store = load_session_store(sessions_folder, home);
  state->terminals = new_terminal_registry();
  state->quit = std::make_shared<QuitState>();
  state->resource_folder = std::move(resource_folder);
  // before_start is still empty here: test it or set it before calling, as an empty std::function
  // throws.
  return state;
}

Result<std::filesystem::path, std::string> program_resource_folder() {
  auto executable = own_executable();
  if (!executable) return Err{std::move(executable.error())};
  return executable->parent_path();
}

QuitPhase quit_phase(QuitState& quit) {
  // The lock covers only the copy: the phase may have moved on by the time the caller looks at it.
  std::lock_guard guard(quit.lock);
  return quit.phase;
}

}  // namespace velorin
