#pragma once

// The bodies of cleanup_plan, harness_clean and uninstall_app.
//
// harness_clean and uninstall_app hold the scan lock around their clean-up
// and the settings store, so the wiring loop cannot put the wiring back
// between the two.

#include <optional>
#include <string>
#include <utility>

#include "base/result.h"
#include "commands/context.h"
#include "records/replies.h"
#include "records/settings.h"
#include "removal/cleanup.h"

namespace velorin {

// The clean-up of the chosen parts with the running application's
// registrations; the Codex homes' registry problem as the error.
Result<CleanupReport, std::string> run_harness_cleanup(CommandContext& ctx,
                                                       const CleanupParts& parts);

// What a clean-up of `parts` would touch; start at login is read only when
// `registrations` is chosen.
Result<std::vector<CleanupEntry>, std::string> cleanup_plan_command(CommandContext& ctx,
                                                                    const CleanupParts& parts);

// Cleans up the harness parts (harness on, registrations and appData off),
// then stores the Settings with the code off, and with an empty harness
// path when the folder went to the Trash and nothing failed.
Result<std::pair<CleanupReport, Settings>, std::string> harness_clean_command(
    CommandContext& ctx, bool codex_settings, bool instruction_files, bool trash_folder);

// Refuses while sessions run and outside an installation; otherwise cleans
// up (registrations always on). The report when a step failed; none once
// the installation is gone, and the caller then ends the process.
Result<std::optional<CleanupReport>, std::string> uninstall_app_command(CommandContext& ctx,
                                                                        CleanupParts parts);

}  // namespace velorin
