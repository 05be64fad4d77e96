/*
 * Turns the system locale into "es" or "en" and hands that to WebKit; a missing locale goes
 * through the same rule.
 */
#include "desktop/web_languages.h"

#include <optional>
#include <string_view>

#include "base/i18n.h"
#include "platform/locale.h"

namespace velorin {

std::string web_language() {
  const std::optional<std::string> locale = system_locale_name();
  const MessageLanguage language =
      language_of_locale(locale ? std::optional<std::string_view>(*locale) : std::nullopt);
  return language == MessageLanguage::Spanish ? "es" : "en";
}

void set_web_languages(WebKitWebContext* context) {
  const std::string language = web_language();
  // The null entry ends the list, and `language` must stay alive while it is read.
  const gchar* languages[] = {language.c_str(), nullptr};
  webkit_web_context_set_preferred_languages(context, languages);
}

}  // namespace velorin
