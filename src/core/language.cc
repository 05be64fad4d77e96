/*
 * Maps the language setting to one message language and makes it the current one.
 */
#include "core/language.h"

#include <optional>
#include <string>
#include <string_view>

#include "base/i18n.h"
#include "platform/locale.h"

namespace velorin {

void apply_language(Language language) {
  MessageLanguage chosen = MessageLanguage::English;
  switch (language) {
    case Language::Es:
      chosen = MessageLanguage::Spanish;
      break;
    case Language::En:
      chosen = MessageLanguage::English;
      break;
    case Language::System: {
      const std::optional<std::string> locale = system_locale_name();
      // The view points into locale, which outlives this call; a missing name is passed on as
      // nullopt.
      chosen = language_of_locale(locale ? std::optional<std::string_view>(*locale) : std::nullopt);
      break;
    }
  }
  set_current_language(chosen);
}

}  // namespace velorin
