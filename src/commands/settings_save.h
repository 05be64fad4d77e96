#pragma once

// The page's settings save: stores the whole Settings and brings the parts of
// the running program that depend on them up to date at once.

#include <optional>
#include <string>

#include "base/result.h"
#include "commands/context.h"
#include "records/settings.h"

namespace velorin {

// Stores the Settings as `store_settings` does (the keys in which they
// differ from `base`, or from the held Settings without one), then applies
// the theme to the window, rebuilds the tray after a language change and
// refreshes the quotas on a thread of their own when the hidden providers
// changed. Returns the Settings as stored, or the error of the store, after
// which nothing else happens.
Result<Settings, std::string> save_settings_command(CommandContext& ctx, Settings settings,
                                                    std::optional<Settings> base);

}  // namespace velorin
