// The self-update's commands end to end over a loopback release: the check,
// the status, and two installations asked for at once.

#include <gtest/gtest.h>

#include "commands/command_fixture.h"
#include "self_update/release_fixture.h"
#include "support/loopback_http.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::CommandFixture;
using testing::error;
using testing::ok;

TEST(SelfUpdateCommands, CheckThenOneOfTwoInstallsRuns) {
  testing::LoopbackHttp server;
  testing::ReleaseKey key;
  CommandFixture f({}, "dev.velorin.app");
  const fs::path installation = f.dir.path() / "prefix/lib/velorin";
  testing::make_installation(installation, "0.18.0");
  testing::make_installation(f.dir.path() / "release", "0.19.0");
  const auto archive = testing::archive_of(f.dir.path() / "release");
  server.serve("/velorin.tar.gz", {.body = archive});
  server.serve(
      "/velorin/latest.json",
      {.body = R"({"version":"0.19.0","notes":"Fixes","platforms":{"linux-x86_64":{"url":")" +
               server.url("/velorin.tar.gz") + R"(","signature":")" + key.sign(archive) +
               R"("}}})"});

  std::atomic<int> restarts{0};
  // The installation that runs waits in its restart until the test lets it
  // go, so the other one is asked for while it runs.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  f.ctx.updater.channel.release_identifier = "dev.velorin.app";
  f.ctx.updater.channel.endpoint = server.url("/velorin/latest.json");
  f.ctx.updater.channel.public_key = key.public_key();
  f.ctx.updater.find_installation = [&]() -> std::optional<fs::path> { return installation; };
  f.ctx.updater.restart = [&](const fs::path&) {
    ++restarts;
    released.wait_for(std::chrono::seconds(60));
    return std::string("restarted");
  };

  const std::string info =
      R"({"currentVersion":"0.18.0","version":"0.19.0","notes":"Fixes","date":null})";
  EXPECT_EQ(f.call("app_update_status"), ok("null"));
  EXPECT_EQ(f.call("check_app_update"), ok(info));
  EXPECT_EQ(f.call("app_update_status"), ok(info));
  EXPECT_EQ(f.shell.event_names(), std::vector<std::string>{"app-update-available"});

  auto first = f.start("install_app_update");
  auto second = f.start("install_app_update");
  const auto ready = [](const auto& answer) {
    return answer.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready;
  };
  while (!ready(first) && !ready(second)) {
  }
  auto& refused = ready(first) ? first : second;
  auto& installed = ready(first) ? second : first;
  EXPECT_EQ(refused.get(), error("The update is already installing."));
  release.set_value();
  EXPECT_EQ(installed.get(), error("The update could not be installed: restarted"));
  EXPECT_EQ(restarts.load(), 1);
  EXPECT_EQ(testing::read_file(installation / "share/notes.txt"), "release 0.19.0\n");
  // The held update stays after the installation.
  EXPECT_EQ(f.call("app_update_status"), ok(info));
}

}  // namespace
}  // namespace velorin
