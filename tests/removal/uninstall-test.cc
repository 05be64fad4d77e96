/*
 * Builds an installation inside a fixture home, removes it with `remove_installation`, and checks
 * what is left on disk and what reached the Trash. Each test first asks the fixture whether this
 * process's Trash lies in that home. If it does not, the test hands over to a fresh process before
 * it writes or removes a file.
 */
#include "removal/uninstall.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "removal/cleanup_fixture.h"
#include "support/temp_dir.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::CleanupHome;
using testing::write_file;

TEST(Uninstall, MovesTheInstallationAndItsLauncherFilesToTheTrash) {
  CleanupHome h;
  if (!h.trash_ready()) return testing::rerun_current_test_in_fresh_process();
  const fs::path prefix = h.home() / ".local";
  const std::string id = "dev.velorin.uninstall-test";
  write_file(prefix / "lib/velorin/velorin-install.json", "{}");
  write_file(prefix / "lib/velorin/velorin", "program");
  write_file(prefix / "share/applications" / (id + ".desktop"), "[Desktop Entry]\n");
  write_file(prefix / "share/icons/hicolor/32x32/apps" / (id + ".png"), "png");
  // A launcher file with another id in the same folder shows that files are picked by id.
  write_file(prefix / "share/applications/other.desktop", "[Desktop Entry]\n");

  auto removed = remove_installation({prefix / "lib/velorin"}, id);
  ASSERT_TRUE(removed.ok()) << removed.error();
  EXPECT_FALSE(fs::exists(prefix / "lib/velorin"));
  EXPECT_FALSE(fs::exists(prefix / "share/applications" / (id + ".desktop")));
  EXPECT_FALSE(fs::exists(prefix / "share/icons/hicolor/32x32/apps" / (id + ".png")));
  EXPECT_TRUE(fs::exists(prefix / "share/applications/other.desktop"));
  // The folder keeps its own name in the Trash, so the program is at `velorin/velorin` there.
  EXPECT_TRUE(fs::exists(h.trash_files() / "velorin/velorin"));
}

TEST(Uninstall, ATrashFailureLeavesEverythingInPlace) {
  CleanupHome h;
  if (!h.trash_ready()) return testing::rerun_current_test_in_fresh_process();
  const fs::path folder = h.home() / "app/lib/velorin";
  const std::string id = "dev.velorin.uninstall-test";
  write_file(folder / "velorin-install.json", "{}");
  // If the launcher entry went before the folder, a failed move would leave a program without its
  // entry.
  write_file(h.home() / "app/share/applications" / (id + ".desktop"), "[Desktop Entry]\n");
  // A file where the Trash folder should be.
  write_file(h.home() / ".local/share/Trash", "");

  auto removed = remove_installation({folder}, id);
  ASSERT_FALSE(removed.ok());
  // `rfind` from position 0 can match only at the start; the reason after the colon is left open.
  EXPECT_EQ(removed.error().rfind("Cannot move " + folder.string() + " to the Trash: ", 0), 0u)
      << removed.error();
  EXPECT_TRUE(fs::exists(folder / "velorin-install.json"));
  EXPECT_TRUE(fs::exists(h.home() / "app/share/applications" / (id + ".desktop")));
}

}  // namespace
}  // namespace velorin
