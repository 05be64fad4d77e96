/*
 * Drives a HeadlessShell through its two constructors and checks what each leaves behind. Given a
 * stream, the shell turns pushed messages into text lines that are read back from a temporary
 * file. Given a callback, it hands over each message as a value, while notifications, tray, window
 * and exit calls are kept as state that the getters return.
 */
#include "core/headless_shell.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace velorin {
namespace {

TEST(HeadlessShell, PrintsPushedMessagesOneLineEach) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  {
    // The inner scope ends the shell before the stream is rewound; the stream stays open and the
    // test closes it.
    HeadlessShell shell(out);
    EXPECT_EQ(shell.emit("scan-started", "null"), std::nullopt);
    // The channel number 7 does not appear in the printed line, only the payload.
    EXPECT_EQ(shell.send_on_channel(7, "{\"type\":\"closed\"}"), std::nullopt);
    EXPECT_EQ(shell.emit("scan-failed", "\"the scan crashed: x\""), std::nullopt);
  }
  std::rewind(out);
  std::string text;
  for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
  std::fclose(out);
  EXPECT_EQ(text,
            "event scan-started null\n"
            "channel {\"type\":\"closed\"}\n"
            "event scan-failed \"the scan crashed: x\"\n");
}

TEST(HeadlessShell, RecordsWhatADesktopWouldShow) {
  std::vector<PushedMessage> pushed;
  HeadlessShell shell([&](const PushedMessage& m) { pushed.push_back(m); });
  shell.emit("quota-updated", "{}");
  shell.send_on_channel(3, "\"data\"");
  ASSERT_EQ(pushed.size(), 2u);
  EXPECT_EQ(pushed[0].name, "quota-updated");
  EXPECT_EQ(pushed[1].kind, PushedMessage::Kind::Channel);
  EXPECT_EQ(pushed[1].channel, 3u);

  shell.show_notification("Claude Code · weekly budget", "10% left");
  shell.set_tray_tooltip("Velorin — 2 to review");
  shell.set_tray_update_version("0.19.0");
  shell.show_main_window();
  ASSERT_EQ(shell.notifications().size(), 1u);
  EXPECT_EQ(shell.notifications()[0].body, "10% left");
  EXPECT_EQ(shell.tray_tooltip(), "Velorin — 2 to review");
  EXPECT_EQ(shell.tray_update_version(), "0.19.0");
  EXPECT_EQ(shell.window_shows(), 1);

  shell.clear_notifications();
  EXPECT_TRUE(shell.notifications().empty());

  // Starts non-empty to prove that a cancelled pick clears it, so nullopt with an empty error
  // means no choice was made.
  std::string error = "stale";
  EXPECT_EQ(shell.pick_folder("Choose a folder", error), std::nullopt);  // cancelled
  EXPECT_EQ(error, "");
  shell.set_folder_choice("/projects/a");
  EXPECT_EQ(shell.pick_folder("Choose a folder", error), "/projects/a");

  EXPECT_FALSE(shell.window_theme().has_value());
  // Passing false leaves the window hidden, despite the earlier show_main_window call.
  EXPECT_EQ(shell.build_main_window(Theme::Dark, false), std::nullopt);
  EXPECT_EQ(shell.window_theme(), Theme::Dark);
  EXPECT_FALSE(shell.window_visible());
  shell.show_main_window();
  EXPECT_TRUE(shell.window_visible());

  EXPECT_EQ(shell.create_tray(), std::nullopt);
  EXPECT_TRUE(shell.tray_created());
  // The count rewrites the tooltip set earlier; nullopt drops the suffix.
  shell.set_tray_review_count(4);
  EXPECT_EQ(shell.tray_tooltip(), "Velorin — 4 to review");
  shell.set_tray_review_count(std::nullopt);
  EXPECT_EQ(shell.tray_tooltip(), "Velorin");

  // Starts at -1 so that 3 can only come from the handler.
  int asked = -1;
  shell.on_exit([&](int code) { asked = code; });
  shell.exit(3);
  EXPECT_EQ(shell.exit_code(), 3);
  EXPECT_EQ(asked, 3);
}

}  // namespace
}  // namespace velorin
