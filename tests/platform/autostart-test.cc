/*
 * Builds autostart entries, writes them below temporary folders and reads them back, to pin down
 * the exact text a desktop session will parse. The path helper gives the location, the text helper
 * does the quoting and can refuse a path, and enabling, disabling and asking all work on the
 * resulting file. Whether autostart is on is therefore decided by that file alone, including one
 * edited by someone else.
 */
#include "platform/autostart.h"

#include <gtest/gtest.h>

#include "base/i18n.h"
#include "support/temp_dir.h"

namespace velorin {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(Autostart, EntryLiesInTheAutostartFolderUnderTheIdentifier) {
  EXPECT_EQ(autostart_entry_path("/home/u/.config", "dev.velorin.app"),
            "/home/u/.config/autostart/dev.velorin.app.desktop");
}

TEST(Autostart, EnableWritesAnEntryThatStartsHiddenAndDisableRemovesIt) {
  TempDir home;
  // Neither .config nor its autostart folder exists yet, so enabling has to create them, and
  // asking before that must answer "off" and not fail.
  auto entry = autostart_entry_path(home / ".config", "dev.velorin.app");
  EXPECT_FALSE(autostart_enabled(entry));

  ASSERT_TRUE(enable_autostart(entry, "Velorin", "/opt/velorin/lib/velorin/velorin").ok());
  EXPECT_TRUE(autostart_enabled(entry));
  EXPECT_EQ(read_file(entry),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Velorin\n"
            "Exec=\"/opt/velorin/lib/velorin/velorin\" --hidden\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");

  ASSERT_TRUE(disable_autostart(entry).ok());
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_FALSE(autostart_enabled(entry));
  // Turning off what is off is no error.
  EXPECT_TRUE(disable_autostart(entry).ok());
}

TEST(Autostart, APathIsQuotedSoNoneOfItsCharactersChangesTheCommand) {
  auto text = autostart_entry_text("Velorin", "/home/a b/$HOME/`x`/\"q\"/50%/back\\slash/velorin");
  ASSERT_TRUE(text.ok());
  EXPECT_NE(
      text->find("Exec=\"/home/a b/\\\\$HOME/\\\\`x\\\\`/\\\\\"q\\\\\"/50%%/back\\\\\\\\slash/"
                 "velorin\" --hidden\n"),
      std::string::npos)
      << *text;
  // Written as it stands, the line break would end the Exec line and start a second one with a
  // command of its own.
  EXPECT_FALSE(autostart_entry_text("Velorin", "/tmp/a\nExec=/bin/evil").ok());
}

TEST(Autostart, APathWithALineBreakIsRefusedInTheMessageLanguage) {
  // A failed ASSERT returns from the test early. The destructor still runs then, so later tests do
  // not get their messages in Spanish.
  struct Restore {
    ~Restore() { set_current_language(MessageLanguage::English); }
  } restore;
  const std::filesystem::path path = "/opt/a\nb/velorin";
  auto refused = autostart_entry_text("Velorin", path);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "Cannot register " + path.string() + " to start at login: the path holds a line break");
  set_current_language(MessageLanguage::Spanish);
  refused = autostart_entry_text("Velorin", path);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "No se puede registrar " + path.string() +
                                 " para el inicio automático al iniciar sesión: la ruta contiene "
                                 "un salto de línea");
}

TEST(Autostart, AnEntryMarkedHiddenCountsAsOff) {
  TempDir home;
  auto entry = home / "autostart/dev.velorin.app.desktop";
  // The spaces around the equals sign are part of the case: the key must be recognised with them
  // as well.
  write_file(entry, "[Desktop Entry]\nType=Application\nExec=velorin --hidden\nHidden = true\n");
  EXPECT_FALSE(autostart_enabled(entry));
  // Only the [Desktop Entry] group counts. The Hidden=true here belongs to another group and must
  // not turn the entry off.
  write_file(entry, "[Desktop Entry]\nHidden=false\n[Desktop Action x]\nHidden=true\n");
  EXPECT_TRUE(autostart_enabled(entry));
}

TEST(Autostart, AFailedWriteIsReportedAndLeavesItOff) {
  TempDir home;
  // The autostart folder cannot be created below a regular file, which makes the write fail even
  // for a user who may write anywhere.
  write_file(home / ".config", "a file where the folder belongs");
  auto entry = autostart_entry_path(home / ".config", "dev.velorin.app");
  auto done = enable_autostart(entry, "Velorin", "/usr/bin/velorin");
  ASSERT_FALSE(done.ok());
  EXPECT_NE(done.error().find("Cannot write "), std::string::npos) << done.error();
  EXPECT_FALSE(autostart_enabled(entry));
}

}  // namespace
}  // namespace velorin
