#pragma once

// The message language chosen by the language setting.

#include "records/settings.h"

namespace velorin {

// Sets the current language from the language setting: es and en as they
// say, system from the user's locale (Spanish when its name starts with
// "es" in any letter case, English otherwise or without a locale).
void apply_language(Language language);

}  // namespace velorin
