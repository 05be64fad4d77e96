/*
 * Exercises the whole update path against a loopback HTTP server: reading a manifest, holding and
 * announcing a newer version, then downloading, verifying and unpacking its archive over an
 * installation folder. A check has to come first, because an install works on the update that the
 * check left pending in AppUpdates. The fixtures share one shell, whose messages are recorded for
 * comparison, and one settings object that tests alter before calling in. Later tests cover the
 * helpers alone: progress thinning, length parsing, finding an installation and replacing it.
 */
#include "self_update/app_update.h"

#include <gtest/gtest.h>

#include <mutex>

#include "base/i18n.h"
#include "core/headless_shell.h"
#include "self_update/http_get.h"
#include "self_update/installation.h"
#include "self_update/release_fixture.h"
#include "support/loopback_http.h"
#include "support/temp_dir.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::CannedReply;
using testing::LoopbackHttp;
using testing::ReleaseKey;
using testing::TempDir;

constexpr const char* kRelease = "dev.velorin.app";

// Records each pushed message as its name, a space and its JSON payload, so tests can compare
// plain strings. The mutex lets messages arrive from another thread while a test reads.
class Events {
 public:
  HeadlessShell::Sink sink() {
    // The sink captures this, so the recorder must outlive the shell that holds the sink and must
    // not be moved.
    return [this](const PushedMessage& m) {
      std::lock_guard lock(mutex_);
      events_.push_back(m.name + " " + m.payload);
    };
  }
  std::vector<std::string> all() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::string> named(const std::string& name) const {
    std::vector<std::string> out;
    // all() returns a copy made under the lock, so the filtering here runs without it. Matching
    // the name together with its space keeps a name from also selecting longer names that begin
    // with it.
    for (const auto& e : all()) {
      if (e.starts_with(name + " ")) out.push_back(e.substr(name.size() + 1));
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

class AppUpdateTest : public ::testing::Test {
 protected:
  AppUpdateTest() : shell(events.sink()) {
    // Equal identifiers make these the settings of the release itself; OnlyTheReleaseChecks breaks
    // that match to get a refusal.
    settings.identifier = kRelease;
    settings.channel.release_identifier = kRelease;
    settings.version = "0.18.0";
    settings.channel.endpoint = server.url("/velorin/latest.json");
    settings.channel.public_key = key.public_key();
    settings.timeout = std::chrono::seconds(20);
  }

  void publish_manifest(const std::string& json) {
    server.serve("/velorin/latest.json", {.status = 200, .body = json});
  }
  // The extra text is spliced between two JSON members, so when it is not empty it must end with
  // its own comma, as in "notes":"x",. The signature is a fixed text, which is enough for checks;
  // tests that install go through publish_release instead.
  void publish_version(const std::string& version, const std::string& extra = "") {
    publish_manifest(R"({"version":")" + version + R"(",)" + extra +
                     R"("platforms":{"linux-x86_64":{"url":")" + server.url("/velorin.tar.gz") +
                     R"(","signature":"c2ln"}}})");
  }
  Result<std::optional<AppUpdateInfo>> check() {
    return check_for_app_update(shell, updates, settings);
  }

  LoopbackHttp server;
  ReleaseKey key;
  // Must stay declared before shell: members are constructed in declaration order, and shell takes
  // events.sink() in the constructor. Destruction runs in reverse, so the shell goes before the
  // recorder its sink points to.
  Events events;
  HeadlessShell shell;
  AppUpdates updates;
  UpdaterSettings settings;
};

TEST_F(AppUpdateTest, OnlyANewerReleaseIsAnUpdate) {
  struct Case {
    const char* name;
    CannedReply reply;
    bool update;
  } cases[] = {
      {"204", {.status = 204}, false},
      {"older", {.body = R"({"version":"0.17.9","url":"u","signature":"s"})"}, false},
      {"equal", {.body = R"({"version":"0.18.0","url":"u","signature":"s"})"}, false},
      {"pre-release of the running version",
       {.body = R"({"version":"0.18.0-rc.1","url":"u","signature":"s"})"},
       false},
      {"newer", {.body = R"({"version":"0.18.1","url":"u","signature":"s"})"}, true},
  };
  for (const auto& c : cases) {
    // Each case starts with nothing pending, so what is held afterwards can only come from this
    // case's reply.
    AppUpdates fresh;
    server.serve("/velorin/latest.json", c.reply);
    const auto found = check_for_app_update(shell, fresh, settings);
    ASSERT_TRUE(found) << c.name << ": " << found.error();
    EXPECT_EQ(found->has_value(), c.update) << c.name;
    EXPECT_EQ(pending_update_info(fresh).has_value(), c.update) << c.name;
  }
  EXPECT_EQ(server.requests().back().accept, "application/json");
  // The shell is shared by all five cases, so this counts events over the whole loop: only 0.18.1
  // is newer than the running 0.18.0.
  EXPECT_EQ(events.named("app-update-available").size(), 1u);
}

TEST_F(AppUpdateTest, FailedChecksChangeNothing) {
  // A successful check first puts 0.19.0 in place. Several of the bad replies name 0.20.0, so
  // accepting one by mistake would show as a changed version or a second event.
  publish_version("0.19.0");
  ASSERT_TRUE(check());
  struct Case {
    const char* name;
    CannedReply reply;
  } cases[] = {
      {"server error", {.status = 500, .body = "oops"}},
      {"not json", {.body = "<html>"}},
      {"bad pub_date",
       {.body = R"({"version":"0.20.0","pub_date":"soon","url":"u","signature":"s"})"}},
      {"no entry for this platform",
       {.body =
            R"({"version":"0.20.0","platforms":{"darwin-x86_64":{"url":"u","signature":"s"}}})"}},
      // An endless manifest is refused once it passes the manifest's bound.
      {"endless", {.body = std::string(4096, ' '), .send_length = false, .endless = true}},
  };
  for (const auto& c : cases) {
    server.serve("/velorin/latest.json", c.reply);
    EXPECT_FALSE(check()) << c.name;
  }
  EXPECT_EQ(pending_update_info(updates)->version, "0.19.0");
  EXPECT_EQ(shell.tray_update_version(), "0.19.0");
  EXPECT_EQ(events.named("app-update-available").size(), 1u);
}

TEST_F(AppUpdateTest, AnnouncesEachNewVersionOnce) {
  publish_version("0.19.0", R"("notes":"  \n\t ","pub_date":"2026-12-01T10:00:00Z",)");
  const auto first = check();
  ASSERT_TRUE(first && *first) << (first ? "" : first.error());
  // Notes made only of white space count as no notes: nullopt here and null in the event below.
  // The date is passed on as it was written.
  EXPECT_EQ(**first, (AppUpdateInfo{"0.18.0", "0.19.0", std::nullopt, "2026-12-01T10:00:00Z"}));

  const auto again = check();
  ASSERT_TRUE(again && *again);
  EXPECT_EQ(**again, **first);
  // Comparing the whole list, not just its last entry, shows that the second check returned the
  // same update without announcing it again.
  EXPECT_EQ(
      events.named("app-update-available"),
      (std::vector<std::string>{
          R"({"currentVersion":"0.18.0","version":"0.19.0","notes":null,"date":"2026-12-01T10:00:00Z"})"}));

  // A different version is announced again. Its notes keep their leading line break, so blank
  // notes are dropped but others are not trimmed.
  publish_version("0.20.0", R"("notes":"\nFaster scans",)");
  ASSERT_TRUE(check());
  EXPECT_EQ(
      events.named("app-update-available").back(),
      R"({"currentVersion":"0.18.0","version":"0.20.0","notes":"\nFaster scans","date":null})");
  EXPECT_EQ(shell.tray_update_version(), "0.20.0");
}

TEST_F(AppUpdateTest, OnlyTheReleaseChecks) {
  struct Case {
    const char* name;
    const char* identifier;
    const char* release_identifier;
  } cases[] = {
      {"another identifier", "dev.velorin.app.testing", kRelease},
      // Settings whose channel was never filled in update nothing.
      {"no release identifier", "", ""},
  };
  // A newer version is on offer, so the refusals below come from the settings and not from a lack
  // of updates.
  publish_version("0.19.0");
  for (const auto& c : cases) {
    settings.identifier = c.identifier;
    settings.channel.release_identifier = c.release_identifier;
    // This calls check_app_update, which applies the refusal; the fixture's check() goes to
    // check_for_app_update directly.
    const auto refused = check_app_update(shell, updates, settings);
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error(), "Only the installed Velorin updates itself.") << c.name;
    EXPECT_EQ(install_app_update(shell, updates, settings), "No update is available.") << c.name;
    EXPECT_FALSE(updates.installing) << c.name;
  }
  // The refusal comes before any traffic: even the manifest was not requested.
  EXPECT_TRUE(server.requests().empty());
}

TEST(UpdaterSettings, TakeWhereUpdatesComeFromFromTheChannel) {
  const auto settings = build_updater_settings(
      "dev.velorin.fixture", "1.2.3",
      {"dev.velorin.fixture", "http://velorin-updates.test/velorin/latest.json", "a2V5"});
  EXPECT_EQ(settings.identifier, "dev.velorin.fixture");
  EXPECT_EQ(settings.channel.release_identifier, "dev.velorin.fixture");
  EXPECT_EQ(settings.version, "1.2.3");
  EXPECT_EQ(settings.channel.endpoint, "http://velorin-updates.test/velorin/latest.json");
  EXPECT_EQ(settings.channel.public_key, "a2V5");
  // Both callbacks must be filled in by the builder, since the values passed in do not supply
  // them. The install fixture overrides them with its own.
  EXPECT_TRUE(settings.find_installation && settings.restart);
}

// Like the Testing edition, a release built without a key refuses the check
// with a sentence for people, asks nothing of the update host and does not
// count as updating itself (so no background check starts).
TEST_F(AppUpdateTest, ABuildWithoutAKeySaysItDoesNotUpdateItself) {
  settings.channel.public_key.clear();
  publish_version("0.19.0");
  for (const auto language : {MessageLanguage::English, MessageLanguage::Spanish}) {
    set_current_language(language);
    const auto found = check_app_update(shell, updates, settings);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(),
              language == MessageLanguage::English
                  ? "This build of Velorin has no update key, so it does not update itself."
                  : "Esta compilación de Velorin no tiene clave de actualización, así que no se "
                    "actualiza a sí misma.");
  }
  // The language set in the loop would otherwise stay in force, and other tests compare English
  // sentences.
  set_current_language(MessageLanguage::English);
  EXPECT_FALSE(updates_itself(settings));
  EXPECT_FALSE(pending_update_info(updates));
  EXPECT_EQ(install_app_update(shell, updates, settings), "No update is available.");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(AppUpdateTest, TheTrayItemShowsTheWindowAndOpensTheDialog) {
  open_app_update(shell);
  EXPECT_EQ(shell.window_shows(), 1);
  // The event carries no data, so its payload is the JSON word null.
  EXPECT_EQ(events.all(), std::vector<std::string>{"app-update-open null"});
}

// One step is 262144 bytes. In pieces of 100000 the first report comes at 300000; 500000 is only
// 200000 further on and stays silent, while 600000 is reported. Without a total, the last 100000
// of 700000 goes unreported. When the step and the total fall on the same piece, as at 262144,
// there is one report, not two.
TEST(ProgressReports, ThinsToOnePer256KiBAndTheTotal) {
  struct Case {
    const char* name;
    std::uint64_t size;
    std::uint64_t piece;
    std::optional<std::uint64_t> total;
    std::vector<std::uint64_t> reported;
  } cases[] = {
      {"known total", 600000, 100000, 600000, {300000, 600000}},
      {"no total", 700000, 100000, std::nullopt, {300000, 600000}},
      {"small, no total", 200000, 50000, std::nullopt, {}},
      {"exactly one step with total", 262144, 65536, 262144, {262144}},
  };
  for (const auto& c : cases) {
    ProgressReports reports;
    std::vector<std::uint64_t> got;
    // Each size is a multiple of its piece, so the pieces add up to exactly the size and a known
    // total is reached on the last pass.
    for (std::uint64_t done = 0; done < c.size; done += c.piece) {
      if (auto r = reports.add(c.piece, c.total)) {
        EXPECT_EQ(r->total, c.total) << c.name;
        got.push_back(r->downloaded);
      }
    }
    EXPECT_EQ(got, c.reported) << c.name;
  }
}

TEST(ContentLength, OnlyAPlainDecimal) {
  EXPECT_EQ(read_content_length("600000"), 600000u);
  // One leading plus sign is accepted, but it needs digits after it. The last bad value below has
  // only digits and is refused because it does not fit in 64 bits.
  EXPECT_EQ(read_content_length("+42"), 42u);
  for (const char* bad : {"", "+", "-1", "1e3", "12 34", "0x10", "99999999999999999999999"}) {
    EXPECT_EQ(read_content_length(bad), std::nullopt) << bad;
  }
}

// The installation path: a release archive served on loopback, signed with a
// throwaway key, replacing an installation folder.
class AppUpdateInstall : public AppUpdateTest {
 protected:
  AppUpdateInstall() {
    testing::make_installation(installation, "0.18.0");
    testing::make_installation(build / "velorin", "0.19.0");
    // Archiving the inner folder puts the marker and the program at the archive's root;
    // AcceptsOneTopFolder covers the layout with a folder around them.
    archive = testing::archive_of(build / "velorin");
    settings.find_installation = [this]() -> std::optional<fs::path> { return installation; };
    // Stands in for the real restart: it runs the program found in the given folder, keeps its
    // output and returns a text. The installer reports a returned text as a failure, so in these
    // tests a fully successful installation ends with "The update could not be installed:
    // restarted".
    settings.restart = [this](const fs::path& folder) {
      std::lock_guard lock(restart_mutex);
      restarted_into = testing::run_tool((folder / "velorin").string(), {});
      return std::string("restarted");
    };
  }

  // Serves the archive and a manifest pointing to it, then runs a check so that this very URL and
  // signature become the pending update. The body in reply is overwritten by bytes; its other
  // fields, such as status or pause, shape the download.
  void publish_release(const std::string& bytes, const std::string& signature,
                       CannedReply reply = {}) {
    reply.body = bytes;
    server.serve("/velorin.tar.gz", reply);
    publish_manifest(R"({"version":"0.19.0","platforms":{"linux-x86_64":{"url":")" +
                     server.url("/velorin.tar.gz") + R"(","signature":")" + signature + R"("}}})");
    ASSERT_TRUE(check());
  }

  TempDir home;
  // The initializer reads home, which must therefore be declared first. The parent folder holds
  // nothing but the installation, which lets tests list it to find leftovers.
  fs::path installation = home / "prefix/lib/velorin";
  TempDir build;
  std::string archive;
  std::mutex restart_mutex;
  std::string restarted_into;
};

TEST_F(AppUpdateInstall, ReplacesTheInstallationAndRestartsIntoIt) {
  publish_release(archive, key.sign(archive), {.piece = 4096});
  EXPECT_EQ(install_app_update(shell, updates, settings),
            "The update could not be installed: restarted");
  // The output comes from running the program in the replaced folder, so it proves that the new
  // files were in place before the restart was called.
  EXPECT_EQ(restarted_into, "velorin 0.19.0\n");
  EXPECT_EQ(testing::read_file(installation / "share/notes.txt"), "release 0.19.0\n");
  // Nothing is left beside the installation.
  std::vector<std::string> beside;
  for (const auto& e : fs::directory_iterator(installation.parent_path()))
    beside.push_back(e.path().filename());
  EXPECT_EQ(beside, std::vector<std::string>{"velorin"});
  const auto progress = events.named("app-update-progress");
  ASSERT_FALSE(progress.empty());
  // The closing report has downloaded equal to total, both being the archive's size, however many
  // reports were thinned out before it.
  EXPECT_EQ(progress.back(), R"({"downloaded":)" + std::to_string(archive.size()) + R"(,"total":)" +
                                 std::to_string(archive.size()) + "}");
  EXPECT_EQ(server.requests().back().accept, "application/octet-stream");
}

TEST_F(AppUpdateInstall, RefusedReleasesLeaveTheInstallationAsItWas) {
  ReleaseKey other;
  std::string changed = archive;
  // Flipping a single bit in the middle keeps the length the same, so only the signature can tell
  // the two archives apart.
  changed[changed.size() / 2] ^= 0x01;
  auto signature_file = *base64_decode(key.sign(archive));
  // The trusted comment is the third line (the first is the untrusted one).
  const auto comment = signature_file.find("\ntrusted comment: ");
  ASSERT_NE(comment, std::string::npos);
  // The searched text is 18 characters long with its line break, so the x goes in at the start of
  // the comment's own text. The rest of the signature file stays as signed, which singles out the
  // check of the comment.
  signature_file.insert(comment + 18, "x");
  const auto before = testing::folder_content(installation);

  struct Case {
    const char* name;
    std::string bytes;
    std::string signature;
    std::string error;
  } cases[] = {
      {"another key", archive, other.sign(archive),
       "The download failed: the signature was made with a different key"},
      {"one byte changed", changed, key.sign(archive),
       "The download failed: the signature does not match the file"},
      {"trusted comment altered", archive, base64_encode(signature_file),
       "The download failed: the trusted comment of the signature does not match"},
  };
  for (const auto& c : cases) {
    // Publishing checks again in each pass, so the pending update takes this case's signature
    // although the version stays 0.19.0.
    publish_release(c.bytes, c.signature);
    EXPECT_EQ(install_app_update(shell, updates, settings), c.error) << c.name;
    EXPECT_FALSE(updates.installing) << c.name;
    EXPECT_EQ(testing::folder_content(installation), before) << c.name;
  }
  // The restart callback would have filled this in, so a refused release never got that far.
  EXPECT_TRUE(restarted_into.empty());
  // The update is still held and can be tried again.
  EXPECT_EQ(pending_update_info(updates)->version, "0.19.0");
}

TEST_F(AppUpdateInstall, AnArchiveWithoutAnInstallationIsNotInstalled) {
  TempDir odd;
  testing::write_file(odd / "content/readme.txt", "no marker\n");
  const auto bytes = testing::archive_of(odd / "content");
  const auto before = testing::folder_content(installation);
  // The archive is signed correctly and passes verification, so the refusal comes from its
  // content. The message shows the stage: "could not be installed" here, "The download failed" for
  // a bad signature.
  publish_release(bytes, key.sign(bytes));
  EXPECT_EQ(install_app_update(shell, updates, settings),
            "The update could not be installed: the update archive holds no installation (no "
            "velorin-install.json)");
  EXPECT_EQ(testing::folder_content(installation), before);
  EXPECT_FALSE(updates.installing);
}

TEST_F(AppUpdateInstall, FailedDownloadGivesTheFlagBack) {
  // Body and signature are valid, so the status alone makes this download fail.
  publish_release(archive, key.sign(archive), {.status = 404});
  EXPECT_EQ(install_app_update(shell, updates, settings),
            "The download failed: the download server answered with status 404");
  EXPECT_FALSE(updates.installing);
}

// A download that never ends is ended at its time-out, and nothing of it is
// left beside the installation.
TEST_F(AppUpdateInstall, AnEndlessDownloadEndsAtItsTimeOutAndLeavesNothing) {
  settings.timeout = std::chrono::milliseconds(1500);
  const auto before = testing::folder_content(installation);
  publish_release(std::string(4096, 'x'), key.sign(archive),
                  {.send_length = false, .endless = true, .pause = std::chrono::milliseconds(1)});
  const auto start = std::chrono::steady_clock::now();
  const std::string error = install_app_update(shell, updates, settings);
  // The clock starts after publishing and covers only the installation: the 1500 ms time-out plus
  // one second of slack for a busy machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
  // Only the start of the message is compared, leaving the wording of the transfer failure open.
  EXPECT_TRUE(error.starts_with("The download failed: the request to " +
                                server.url("/velorin.tar.gz") + " failed: "))
      << error;
  EXPECT_FALSE(updates.installing);
  EXPECT_EQ(testing::folder_content(installation), before);
  std::vector<std::string> beside;
  for (const auto& e : fs::directory_iterator(installation.parent_path()))
    beside.push_back(e.path().filename());
  EXPECT_EQ(beside, std::vector<std::string>{"velorin"});
}

TEST_F(AppUpdateInstall, OneInstallationAtATime) {
  // With nothing pending the install is refused, and the installing flag must not stay set, or the
  // real attempt below would be turned away.
  EXPECT_EQ(install_app_update(shell, updates, settings), "No update is available.");
  EXPECT_FALSE(updates.installing);
  publish_release(archive, key.sign(archive));
  // Calling begin and finish separately holds the state between them open: begin sets the flag and
  // hands over the update that finish needs.
  auto first = begin_app_update_install(updates);
  ASSERT_TRUE(first);
  const auto second = begin_app_update_install(updates);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "The update is already installing.");
  // The refused second attempt must leave the flag alone, since it still belongs to the first.
  EXPECT_TRUE(updates.installing);
  EXPECT_EQ(finish_app_update_install(shell, updates, settings, *first),
            "The update could not be installed: restarted");
  EXPECT_EQ(restarted_into, "velorin 0.19.0\n");
}

TEST(FindInstallation, WalksUpToTheMarker) {
  TempDir dir;
  testing::make_installation(dir / "lib/velorin", "1.0.0");
  fs::create_directories(dir / "lib/velorin/bin/deep");
  EXPECT_EQ(find_installation_from(dir / "lib/velorin/bin/deep"), dir / "lib/velorin");
  // The search goes upwards only: lib contains an installation but is not inside one.
  EXPECT_EQ(find_installation_from(dir / "lib"), std::nullopt);
  // A folder named like the marker is no marker.
  fs::create_directories(dir / "other/velorin-install.json");
  EXPECT_EQ(find_installation_from(dir / "other"), std::nullopt);
}

TEST(ReplaceInstallation, AcceptsOneTopFolder) {
  TempDir dir;
  testing::make_installation(dir / "installed", "1.0.0");
  testing::make_installation(dir / "release/velorin", "2.0.0");
  // The release folder itself is not part of the archive, so velorin/ is its single top entry and
  // has to be stripped when unpacking.
  const auto bytes = testing::archive_of(dir / "release");  // holds velorin/ at its root
  ASSERT_TRUE(replace_installation(dir / "installed", bytes));
  EXPECT_EQ(testing::read_file(dir / "installed/share/notes.txt"), "release 2.0.0\n");
}

// A release must hold what an installation starts from: the marker, the
// program and the desktop module the program loads its window from. An
// archive lacking one, or holding a link in its place, replaces nothing.
TEST(ReplaceInstallation, RefusesAReleaseMissingAPartOfTheInstallation) {
  const fs::path module{kDesktopModuleFile};
  struct Case {
    const char* name;
    fs::path part;
    bool link_instead;
    std::string error;
  } cases[] = {
      {"no marker", "velorin-install.json", false,
       "the update archive holds no installation (no velorin-install.json)"},
      {"no program", "velorin", false, "the update archive holds no velorin program"},
      {"no desktop module", module, false,
       "the update archive holds no desktop module (velorin-desktop.so)"},
      {"the desktop module a link", module, true,
       "the update archive holds no desktop module (velorin-desktop.so)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The extra prefix level gives the installation a parent of its own, so the listing at the end
    // does not pick up the release folder.
    const fs::path installed = dir / "prefix/installed";
    testing::make_installation(installed, "1.0.0");
    testing::make_installation(dir / "release", "2.0.0");
    fs::remove(dir / "release" / c.part);
    // The link points to the module of the installed copy. Following it could find a real file, so
    // the refusal depends on looking at the entry itself, and the error is the same as for a
    // missing module.
    if (c.link_instead) fs::create_symlink(installed / c.part, dir / "release" / c.part);
    const auto bytes = testing::archive_of(dir / "release");
    const auto before = testing::folder_content(installed);

    const auto replaced = replace_installation(installed, bytes);
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error(), c.error);
    // A refusal must leave both the installed files and their surroundings as they were, with no
    // unpacked or set-aside folder next to them.
    EXPECT_EQ(testing::folder_content(installed), before);
    std::vector<std::string> beside;
    for (const auto& e : fs::directory_iterator(installed.parent_path()))
      beside.push_back(e.path().filename());
    EXPECT_EQ(beside, std::vector<std::string>{"installed"});
  }
}

}  // namespace
}  // namespace velorin
