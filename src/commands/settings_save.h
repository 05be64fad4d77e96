#pragma once

// The page's settings save: stores the whole Settings and brings the parts of
// the running program that depend on them up to date at once.

#include <string>

#include "base/result.h"
#include "commands/context.h"
#include "records/settings.h"

namespace velorin {

// Stores the Settings (normalised, written to settings.json, the language
// applied, the scan loop told), then applies the theme to the window,
// rebuilds the tray after a language change and refreshes the quotas on a
// thread of their own when the hidden providers changed. Returns the
// Settings as stored, or the error of the store, after which nothing else
// happens.
Result<Settings, std::string> save_settings_command(CommandContext& ctx, Settings settings);

}  // namespace velorin
