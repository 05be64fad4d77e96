/*
 * Checks how post_notification treats its level: zero is dropped silently, while levels 1 and 2 go
 * to the shell's show_notification, whose error comes back to the caller. ShellSpy either records
 * a notification or refuses it, depending on `refusal`.
 */
#include "core/shell.h"

#include <gtest/gtest.h>

#include <vector>

namespace velorin {
namespace {

// Records the notifications that reach the service; everything else is
// unused here.
class ShellSpy final : public Shell {
 public:
  std::vector<std::string> shown;
  std::optional<std::string> refusal;

  std::optional<std::string> show_notification(std::string_view title,
                                               std::string_view body) override {
    // A refused notification is not recorded, so `shown` holds just the accepted ones, each as
    // "title: body".
    if (refusal) return refusal;
    shown.push_back(std::string(title) + ": " + std::string(body));
    return std::nullopt;
  }
  // The empty result is a nullopt, which means success for these calls.
  std::optional<std::string> emit(std::string_view, std::string_view) override { return {}; }
  std::optional<std::string> send_on_channel(std::uint64_t, std::string_view) override {
    return {};
  }
  void clear_notifications() override {}
  void set_tray_tooltip(std::string_view) override {}
  void set_tray_update_version(std::optional<std::string>) override {}
  std::optional<std::string> create_tray() override { return {}; }
  void set_tray_review_count(std::optional<std::uint64_t>) override {}
  void refresh_tray() override {}
  std::optional<std::string> build_main_window(Theme, bool) override { return {}; }
  void apply_window_theme(Theme) override {}
  void show_main_window() override {}
  std::optional<std::string> pick_folder(std::string_view, std::string&) override { return {}; }
  void exit(int) override {}
};

TEST(PostNotification, LevelZeroNeverReachesTheService) {
  ShellSpy shell;
  // Two probes are needed. With a refusal set, a call to the service would return that text; with
  // none set, it would leave an entry in `shown`.
  shell.refusal = "would fail if it were asked";
  EXPECT_EQ(post_notification(shell, 0, "Quota", "25 % left"), std::nullopt);
  shell.refusal.reset();
  EXPECT_EQ(post_notification(shell, 0, "Quota", "25 % left"), std::nullopt);
  EXPECT_TRUE(shell.shown.empty());
}

TEST(PostNotification, OtherLevelsAreShownOrReturnTheServicesError) {
  ShellSpy shell;
  EXPECT_EQ(post_notification(shell, 1, "Quota", "10 % left"), std::nullopt);
  EXPECT_EQ(post_notification(shell, 2, "Quota", "used up"), std::nullopt);
  EXPECT_EQ(shell.shown, (std::vector<std::string>{"Quota: 10 % left", "Quota: used up"}));
  shell.refusal = "The name org.freedesktop.Notifications was not provided by any .service files";
  // The service's text must come back unchanged, with nothing put before it.
  EXPECT_EQ(post_notification(shell, 2, "Quota", "used up"), shell.refusal);
}

}  // namespace
}  // namespace velorin
