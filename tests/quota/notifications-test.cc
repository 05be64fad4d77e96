/*
 * Checks how two successive readings of a quota window become a notification, and the pieces that
 * text is made of: the band and percentage left, the local reset time and the title. Most tests
 * are tables that compare exact strings, so they depend on the time zone and language the fixture
 * holds. Tests may switch the language freely, as the fixture puts it back.
 */
#include "quota/notifications.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/i18n.h"
#include "quota/fixed_zone.h"

namespace velorin {
namespace {

// Runs in UTC and restores the language afterwards.
class QuotaNotificationTest : public ::testing::Test {
 protected:
  // The members are still alive while this body runs, so saved_ can be read here.
  ~QuotaNotificationTest() override { set_current_language(saved_); }

  testing::FixedZone utc_{"UTC0"};
  // Read when the fixture is built, before a test body can switch the language.
  MessageLanguage saved_ = current_language();
};

// Sunday 2026-12-13 08:00 UTC.
constexpr std::int64_t kSunday8 = 1'797'148'800;

// Takes the percentage used, whereas bands and texts speak of what is left: window(92) is "8%
// left". Windows made with the default reset time belong to the same period.
QuotaWindow window(double used, std::optional<std::int64_t> resets = kSunday8) {
  return {"codex", "codex:primary", "5-hour", used, resets, 300};
}

TEST_F(QuotaNotificationTest, Bands) {
  struct Case {
    double remaining;
    int band;
  };
  // The upper bounds are inclusive: 3 at 0 or less, 2 up to 10, 1 up to 25, and 0 above.
  // Not-a-number compares false with everything and must end in band 0, so that it raises no
  // alarm.
  const std::vector<Case> cases = {
      {-0.4, 3}, {0, 3},     {0.001, 2}, {10, 2},  {10.001, 1},
      {25, 1},   {25.01, 0}, {100, 0},   {103, 0}, {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(quota_band(c.remaining), c.band) << c.remaining;

  struct Percent {
    double remaining;
    std::int64_t shown;
  };
  // Halves round up, so 7.5 shows as 8 and 7.49 as 7, and the result is held between 0 and 100.
  const std::vector<Percent> percents = {
      {-0.4, 0}, {103, 100}, {7.5, 8}, {7.49, 7}, {0.5, 1}, {22, 22},
  };
  for (const Percent& p : percents)
    EXPECT_EQ(remaining_percent(p.remaining), p.shown) << p.remaining;
}

TEST_F(QuotaNotificationTest, ResetTimeIsTheLocalWeekdayAndTime) {
  EXPECT_EQ(reset_time_text(kSunday8), "Sun 08:00");
  // One day, one hour, five minutes and 59 seconds later: the seconds are dropped, not rounded up
  // to 09:06.
  EXPECT_EQ(reset_time_text(kSunday8 + 86'400 + 3'600 + 5 * 60 + 59), "Mon 09:05");
  {
    // Two hours east of UTC: a late Saturday in UTC is already Sunday.
    testing::FixedZone east("XYZ-2");
    // Nine hours before Sunday 08:00 is Saturday 23:00 UTC, which is Sunday 01:00 two hours
    // further east. The sign in TZ is reversed, so -2 means east.
    EXPECT_EQ(reset_time_text(kSunday8 - 9 * 3'600), "Sun 01:00");
  }
  set_current_language(MessageLanguage::Spanish);
  EXPECT_EQ(reset_time_text(kSunday8 + 6 * 86'400), "sáb 08:00");
  // Far outside what the calendar holds.
  EXPECT_EQ(reset_time_text(std::numeric_limits<std::int64_t>::max()), "");
}

TEST_F(QuotaNotificationTest, Titles) {
  struct Case {
    QuotaWindow window;
    std::string title;
  };
  // A scoped weekly limit is named by what follows the last separator of its label, so "Weekly · A
  // · B" gives "B"; without a separator the whole label is used. Labels that fit no rule are
  // lowercased, including letters beyond ASCII. An unknown provider appears under its raw name.
  const std::vector<Case> cases = {
      {{"codex", "codex:primary", "5-hour", 1, {}, 300}, "Codex · 5-hour limit"},
      {{"codex", "codex:secondary", "Weekly", 1, {}, 10080}, "Codex · weekly budget"},
      {{"claude", "weekly_all:all:", "Weekly", 1, {}, 10080}, "Claude Code · weekly budget"},
      // "codex:" only counts for Codex, "weekly_all:" only for the others.
      {{"claude", "codex:x", "Long Pool", 1, {}, 10080}, "Claude Code · long pool"},
      {{"codex", "weekly_all:all:", "Weekly", 1, {}, 10080}, "Codex · weekly"},
      {{"claude", "weekly_scoped:g:Design", "Weekly · Design", 1, {}, 10080},
       "Claude Code · Design weekly limit"},
      {{"claude", "weekly_scoped:g:", "Weekly Scoped", 1, {}, 10080},
       "Claude Code · Weekly Scoped weekly limit"},
      {{"claude", "weekly_scoped:g:A", "Weekly · A · B", 1, {}, 10080},
       "Claude Code · B weekly limit"},
      // A weekly window of 300 minutes or less is not a budget.
      {{"claude", "weekly_all:all:", "Weekly", 1, {}, 200}, "Claude Code · weekly"},
      {{"other", "x", "ÉCLAIR Pool", 1, {}, std::nullopt}, "other · éclair pool"},
  };
  for (const Case& c : cases) EXPECT_EQ(quota_notification_title(c.window), c.title) << c.title;
}

TEST_F(QuotaNotificationTest, BandChangesWithinAndAcrossPeriods) {
  struct Case {
    const char* what;
    QuotaWindow previous;
    QuotaWindow current;
    std::optional<std::string> body;  // none: no notification
    unsigned level = 0;
  };
  // Within a period a notification needs a worse band: 30 % to 8 % left goes from band 0 to 2,
  // while 20 % to 15 % stays in 1. Reset times up to 60 s apart are one period, 61 s is a new one.
  // A new period is announced after 5 % left or less, but not if it starts just as low: 5 % then 3
  // % is silent. A missing reset time on either side rules out the same period. The last case
  // would overflow if the two times were simply subtracted.
  const std::vector<Case> cases = {
      {"30 % to 8 % left", window(70), window(92), "8% left · resets Sun 08:00", 1},
      {"30 % to 20 % left", window(70), window(80), "20% left · resets Sun 08:00", 0},
      {"20 % to 15 % left: the same band", window(80), window(85), std::nullopt},
      {"12 % to 0 % left", window(88), window(100), "Used up · back Sun 08:00", 2},
      {"100.4 % used", window(88), window(100.4), "Used up · back Sun 08:00", 2},
      {"used up to used up", window(100), window(100), std::nullopt},
      {"a reset moved by 60 s is the same period", window(70), window(92, kSunday8 + 60),
       "8% left · resets Sun 08:01", 1},
      {"better within the period", window(95), window(50), std::nullopt},
      {"5 % left, then 100 % in the next period", window(95), window(0, kSunday8 + 5 * 3'600),
       "Available again · 100% left", 0},
      {"used up, then 50 % after a reset moved by 61 s", window(100), window(50, kSunday8 + 61),
       "Available again · 50% left", 0},
      {"used up, then 8 % in the next period", window(100), window(92, kSunday8 + 3'600),
       "Available again · 8% left", 0},
      {"5 % left, then 3 % in the next period", window(95), window(97, kSunday8 + 3'600),
       std::nullopt},
      {"40 % left, then 100 % in the next period", window(60), window(0, kSunday8 + 3'600),
       std::nullopt},
      {"no reset time: never the same period", window(70, std::nullopt), window(100, std::nullopt),
       std::nullopt},
      {"the new reading without a reset time", window(95), window(0, std::nullopt),
       "Available again · 100% left", 0},
      {"the old reading without a reset time", window(100, std::nullopt), window(20),
       "Available again · 80% left", 0},
      {"reset times at both ends of the range",
       window(100, std::numeric_limits<std::int64_t>::max()), window(50, -1),
       "Available again · 50% left", 0},
  };
  for (const Case& c : cases) {
    auto n = quota_notification(c.previous, c.current);
    // Must stop on a mismatch, because the lines below dereference both optionals.
    ASSERT_EQ(n.has_value(), c.body.has_value()) << c.what;
    if (!n) continue;
    // Built from the provider and the window id, not from the band or the time, so every case here
    // yields the same id.
    EXPECT_EQ(n->id, "quota-codex-codex:primary") << c.what;
    EXPECT_EQ(n->title, "Codex · 5-hour limit") << c.what;
    EXPECT_EQ(n->body, *c.body) << c.what;
    EXPECT_EQ(n->level, c.level) << c.what;
    EXPECT_EQ(n->topic, Topic::Quota);
    EXPECT_EQ(n->page, NotificationPage::Overview);
    EXPECT_EQ(n->action, std::nullopt);
  }
}

TEST_F(QuotaNotificationTest, SpanishTexts) {
  set_current_language(MessageLanguage::Spanish);
  auto low = quota_notification(window(70), window(92));
  ASSERT_TRUE(low);
  EXPECT_EQ(low->title, "Codex · límite de 5 horas");
  EXPECT_EQ(low->body, "Queda el 8% · se reinicia dom 08:00");

  // The sample follows the current language as well, so it is taken once here and again after the
  // switch to English.
  const AppNotification sample = test_notification();
  EXPECT_EQ(sample.title, "Claude Code · presupuesto semanal");
  EXPECT_EQ(sample.body, "Queda el 22% · se reinicia dom 08:00");

  set_current_language(MessageLanguage::English);
  // Compares the whole record. The sample has level 1 at 22 % left, whereas a real drop to 20 %
  // has level 0 in the table above.
  EXPECT_EQ(test_notification(),
            (AppNotification{"test", "Claude Code · weekly budget", "22% left · resets Sun 08:00",
                             std::nullopt, Topic::Quota, 1, NotificationPage::Overview}));
}

}  // namespace
}  // namespace velorin
