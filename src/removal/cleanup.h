#pragma once

// Carrying out a clean-up. Every chosen step runs, whatever the steps
// before it did; the report says in words what each step changed or why it
// failed. Nothing of the user's is deleted for good: instruction files and
// the harness folder go to the Trash; only the program's own data and the
// Codex homes registry are deleted.

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"
#include "platform/checked_folder.h"
#include "records/replies.h"
#include "records/settings.h"
#include "removal/cleanup_plan.h"

namespace velorin {

// What one step's action did.
struct StepDone {};
struct StepNothing {};
struct StepFailed {
  std::string message;
};
using StepOutcome = std::variant<StepDone, StepNothing, StepFailed>;

// The start-at-login registration as the running application reaches it.
struct StartAtLogin {
  std::function<Result<bool, std::string>()> enabled;  // whether it is on
  std::function<Status<std::string>()> turn_off;
};

// The start-at-login registration of `identifier`: its XDG autostart entry.
StartAtLogin autostart_registration(std::string_view identifier);

namespace cleanup_steps {

// Moves the entry (a link as the link) to the Trash; nothing to do when its
// own metadata cannot be read. The folder holding it is resolved once and
// held, so the move cannot land in a folder swapped in meanwhile.
StepOutcome move_to_trash(const std::filesystem::path& path);

// Deletes the entry without following a final link: a folder with
// everything in it (links inside are removed, never followed), anything
// else itself.
StepOutcome delete_path(const std::filesystem::path& path);

// The same for the entry `path` names in `folder`, the folder holding it as
// it was resolved and judged.
StepOutcome delete_entry(const CheckedFolder& folder, const std::filesystem::path& path);

// Moves the harness folder to the Trash when it holds velorin.toml.
// Whatever the settings say, never the home folder, a folder holding it or
// holding one of `protected_folders`, and never one of those itself.
StepOutcome trash_harness_folder(const std::filesystem::path& harness,
                                 const std::filesystem::path& home,
                                 std::span<const std::filesystem::path> protected_folders);

// Deletes the registry file "codex-homes" in `folder`, then the folder when
// that left it empty. Done exactly when the registry file was deleted.
StepOutcome remove_codex_homes_registry(const std::filesystem::path& folder);

}  // namespace cleanup_steps

// The clean-up inside the running application; `start_at_login` serves the
// registrations step.
CleanupReport perform_cleanup(const std::filesystem::path& home, const Settings& settings,
                              std::string_view identifier,
                              std::span<const std::filesystem::path> codex_homes,
                              const CleanupParts& parts, const StartAtLogin& start_at_login);

// The same without a running application: the registrations step does
// nothing and records nothing.
CleanupReport perform_cleanup_cli(const std::filesystem::path& home, const Settings& settings,
                                  std::string_view identifier,
                                  std::span<const std::filesystem::path> codex_homes,
                                  const CleanupParts& parts);

}  // namespace velorin
