/*
 * Checks the texts that the tray shows: the tooltip for a given scan status, and the menu with and
 * without a pending update. Both are built from the current message language, which the tests
 * switch as they go.
 */
#include "core/tray_model.h"

#include <gtest/gtest.h>

#include "base/i18n.h"

namespace velorin {
namespace {

// The language outlives a single test, so English is restored even when an assertion ends the test
// early.
class TrayModel : public ::testing::Test {
 protected:
  void TearDown() override { set_current_language(MessageLanguage::English); }
};

TEST_F(TrayModel, TooltipFollowsTheScanOutcome) {
  struct Case {
    TrayStatus status;
    const char* english;
    const char* spanish;
  };
  // A count of 0 and a missing count differ: the first gives "0 to review", the second the bare
  // name.
  const Case cases[] = {
      {{false, std::nullopt, std::nullopt}, "Velorin — scanning…", "Velorin — analizando…"},
      // An earlier count is not shown before an outcome is known.
      {{false, 4u, std::nullopt}, "Velorin — scanning…", "Velorin — analizando…"},
      {{true, 3u, std::nullopt}, "Velorin — 3 to review", "Velorin — 3 por revisar"},
      {{true, 0u, std::nullopt}, "Velorin — 0 to review", "Velorin — 0 por revisar"},
      // Harness code off: the plain name, never translated.
      {{true, std::nullopt, std::nullopt}, "Velorin", "Velorin"},
  };
  for (const auto& c : cases) {
    set_current_language(MessageLanguage::English);
    EXPECT_EQ(tray_tooltip_text(c.status), c.english);
    set_current_language(MessageLanguage::Spanish);
    EXPECT_EQ(tray_tooltip_text(c.status), c.spanish);
  }
}

// Flattens a menu into one string so that order and texts are compared together. An entry with an
// empty id is a separator and becomes "---"; others become "id=text", as in "scan=Scan now|".
std::string describe(const std::vector<TrayMenuEntry>& entries) {
  std::string out;
  for (const auto& e : entries)
    out += (e.id.empty() ? std::string("---") : e.id + "=" + e.text) + "|";
  return out;
}

TEST_F(TrayModel, MenuStartsWithTheUpdateItemOnlyWhileAnUpdateIsPending) {
  EXPECT_EQ(describe(tray_menu_entries(std::nullopt)),
            "open=Open Velorin|scan=Scan now|---|quit=Quit|");
  EXPECT_EQ(describe(tray_menu_entries(std::string("1.2.3"))),
            "update=Update Velorin to v1.2.3|---|open=Open Velorin|scan=Scan now|---|quit=Quit|");
  // The ids stay the same in Spanish; the texts alone are translated.
  set_current_language(MessageLanguage::Spanish);
  EXPECT_EQ(describe(tray_menu_entries(std::string("1.2.3"))),
            "update=Actualizar Velorin a v1.2.3|---|open=Abrir Velorin|scan=Analizar ahora|---|"
            "quit=Salir|");
}

}  // namespace
}  // namespace velorin
