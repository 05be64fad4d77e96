/*
 * Checks that an installation is found from an executable's path by a marker file in the nearest
 * folder at or above it, and that the paths of the launcher entry and icons follow from the
 * installation's folder. The lookup is tried on a made-up tree and on the build folder; the
 * desktop paths need no files at all.
 */
#include "platform/installation.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "build_config.h"
#include "support/temp_dir.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// Both lookup tests compare this whole text, so a change to the message's wording has to be made
// here too.
constexpr const char* kNotInstalled =
    "Velorin is not running from an installation, so it cannot uninstall itself.";

TEST(Installation, IsTheNearestFolderHoldingTheMarkerFile) {
  TempDir dir;
  write_file(dir / "prefix/lib/velorin/velorin-install.json", "{}");
  write_file(dir / "prefix/lib/velorin/velorin", "");
  // Both outer and outer/inner carry the marker: starting from outer/inner/bin, the search must
  // stop at inner and not go on to outer.
  write_file(dir / "outer/velorin-install.json", "{}");
  write_file(dir / "outer/inner/velorin-install.json", "{}");
  write_file(dir / "outer/inner/bin/velorin", "");
  // A folder named like the marker is no marker; a folder's name never counts.
  fs::create_directories(dir / "fake/velorin-install.json");
  write_file(dir / "fake/velorin.app/lib/velorin/velorin", "");

  struct Case {
    fs::path executable;
    std::optional<fs::path> installation;
  };
  const Case cases[] = {
      {dir / "prefix/lib/velorin/velorin", dir / "prefix/lib/velorin"},
      {dir / "outer/inner/bin/velorin", dir / "outer/inner"},
      {dir / "fake/velorin.app/lib/velorin/velorin", std::nullopt},
  };
  for (const auto& c : cases) {
    auto found = locate_installation_from(c.executable);
    if (c.installation) {
      ASSERT_TRUE(found.ok()) << c.executable << ": " << found.error();
      EXPECT_EQ(found->folder, *c.installation);
    } else {
      ASSERT_FALSE(found.ok()) << c.executable;
      EXPECT_EQ(found.error(), kNotInstalled);
    }
  }
}

TEST(Installation, TheBuiltProgramsAreNoInstallation) {
  // Only the paths matter here. A marker file in the build folder itself would make these programs
  // count as installed and fail the test.
  for (const char* program : {"velorin", "velorin-cmd", "tests/velorin_tests"}) {
    auto found = locate_installation_from(fs::path(VELORIN_BINARY_DIR) / program);
    ASSERT_FALSE(found.ok()) << program << " is taken for an installation at " << found->folder;
    EXPECT_EQ(found.error(), kNotInstalled);
  }
}

TEST(Installation, NamesTheLauncherEntryAndIconsOnlyForTheInstalledLayout) {
  const fs::path prefix = "/opt/p";
  // The prefix lies two levels above the installation: /opt/p/lib/velorin leads to /opt/p/share.
  // Nothing is created there, so the list tells where the files belong, not which of them exist.
  EXPECT_EQ(
      installation_desktop_files({prefix / "lib/velorin"}, "dev.velorin.app"),
      (std::vector<fs::path>{prefix / "share/applications/dev.velorin.app.desktop",
                             prefix / "share/icons/hicolor/32x32/apps/dev.velorin.app.png",
                             prefix / "share/icons/hicolor/128x128/apps/dev.velorin.app.png",
                             prefix / "share/icons/hicolor/256x256/apps/dev.velorin.app.png"}));
  // Each call breaks one condition: no "lib" above the folder, another last name than "velorin",
  // and an empty id, which would leave files without a name of their own.
  EXPECT_TRUE(installation_desktop_files({prefix / "velorin"}, "dev.velorin.app").empty());
  EXPECT_TRUE(installation_desktop_files({prefix / "lib/other"}, "dev.velorin.app").empty());
  EXPECT_TRUE(installation_desktop_files({prefix / "lib/velorin"}, "").empty());
}

}  // namespace
}  // namespace velorin
