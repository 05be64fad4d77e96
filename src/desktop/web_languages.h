#pragma once

// The language the page sees as the browser's language. The page resolves
// its "system" language from it, so the web view gets the one the core's
// own locale rule picks, and "system" means one language on both sides.

#include <webkit2/webkit2.h>

#include <string>

namespace velorin {

// "es" when the user's locale (LC_ALL, then LC_MESSAGES, then LANG) stands
// for Spanish, "en" otherwise.
std::string web_language();

// Makes `web_language()` the web context's one preferred language.
void set_web_languages(WebKitWebContext* context);

}  // namespace velorin
