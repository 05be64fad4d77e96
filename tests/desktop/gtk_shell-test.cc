#include "desktop/gtk_shell.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace velorin {
namespace {

// The shell as the program holds it, without a display and without running
// its loop: this thread owns the main context, so the shell's work runs
// here at once.
class GtkShellWithoutDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    // No notification service can be reached on this bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velorin-test-bus", 1);
    ASSERT_TRUE(g_main_context_acquire(g_main_context_default()));
    app_ = gtk_application_new("dev.velorin.test", G_APPLICATION_DEFAULT_FLAGS);
    shell_ = std::make_unique<GtkShell>(app_, DesktopOptions{});
  }
  void TearDown() override {
    shell_.reset();
    g_object_unref(app_);
    g_main_context_release(g_main_context_default());
  }

  GtkApplication* app_ = nullptr;
  std::unique_ptr<GtkShell> shell_;
};

TEST_F(GtkShellWithoutDesktop, AMissingNotificationServiceIsAnErrorText) {
  auto error = shell_->show_notification("Velorin", "This is a test notification.");
  ASSERT_TRUE(error.has_value());
  // Said for people; the bus's own words go to standard error.
  EXPECT_EQ(
      *error,
      "No notification service is running on this desktop, so Velorin cannot show notifications.");
  // The program carries on: the next one fails the same way.
  EXPECT_TRUE(shell_->show_notification("Velorin", "again").has_value());
  shell_->clear_notifications();
}

TEST_F(GtkShellWithoutDesktop, EventsAndChannelsWithoutAPageGoNowhere) {
  EXPECT_EQ(shell_->emit("scan-started", "null"), std::nullopt);
  // A channel of a page that was never loaded belongs to no page.
  auto gone = shell_->send_on_channel((std::uint64_t{7} << 32) | 1, "{\"type\":\"closed\"}");
  ASSERT_TRUE(gone.has_value());
  EXPECT_NE(gone->find("belongs to a page that is gone"), std::string::npos) << *gone;
  EXPECT_EQ(shell_->send_on_channel(1, "{\"type\":\"closed\"}"), std::nullopt);
}

// Work handed over from another thread runs on the main thread only, also
// while the main context is free (before the loop runs, and after it ended
// while requests still finish on their workers): never on the worker, where
// WebKit and its script engine must not be called.
TEST_F(GtkShellWithoutDesktop, WorkFromAnotherThreadWaitsForTheMainThread) {
  g_main_context_release(g_main_context_default());
  bool ran = false;
  std::thread::id ran_on;
  std::thread([&] {
    shell_->post([&] {
      ran = true;
      ran_on = std::this_thread::get_id();
    });
  }).join();
  EXPECT_FALSE(ran) << "the work ran on the thread that handed it over";
  ASSERT_TRUE(g_main_context_acquire(g_main_context_default()));
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_TRUE(ran);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(WithoutExceptions, AThrownExceptionBecomesTheCallersText) {
  bool ran = false;
  EXPECT_EQ(without_exceptions("setup failed", [&] { ran = true; }), std::nullopt);
  EXPECT_TRUE(ran);
  EXPECT_EQ(without_exceptions("setup failed", [] { throw std::runtime_error("no folder"); }),
            "setup failed: no folder");
  EXPECT_EQ(without_exceptions("command scan failed", [] { throw 42; }), "command scan failed");
}

}  // namespace
}  // namespace velorin
