/*
 * Sends command names and JSON argument text through the dispatcher and compares the exact answer
 * or error text that comes back. Most tests build a CommandFixture, then use `call` for a finished
 * answer or `start` for the future and for whether the name was known. What a command depends on,
 * such as the identifier, the update channel or the sessions store, is given to the fixture or set
 * on its `ctx` before the call, because the command reads it from there. The other tests look at
 * the command table itself, or call `collect_app_info` with a context built by hand.
 */
#include "commands/dispatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>

#include "commands/app_info.h"
#include "commands/command_fixture.h"
#include "platform/file_lock.h"
#include "sessions/sessions_state.h"

namespace velorin {
namespace {

using testing::Answer;
using testing::CommandFixture;
using testing::error;
using testing::ok;
namespace fs = std::filesystem;

// The names go into a set, so the size check catches a duplicate as well as a missing entry: 43
// rows with one name used twice would give 42. Adding or removing a command, or changing its kind,
// means changing these counts too.
TEST(Dispatcher, TheTableHoldsFortyThreeDistinctCommandsTenOfThemDirect) {
  std::set<std::string_view> names;
  int sync = 0;
  for (const auto& c : command_table()) {
    names.insert(c.name);
    if (c.kind == CommandKind::Direct) ++sync;
    EXPECT_NE(c.handler, nullptr) << c.name;
    // The bounds are inclusive. `sessions_confirm_exit` has 21 characters and sits exactly on the
    // upper one, so a longer name needs a new limit here.
    EXPECT_GE(c.name.size(), 4u) << c.name;
    EXPECT_LE(c.name.size(), 21u) << c.name;
  }
  EXPECT_EQ(names.size(), 43u);
  EXPECT_EQ(sync, 10);
}

TEST(Dispatcher, NamesMatchExactlyOrNotAtAll) {
  CommandFixture f;
  // Each near miss rules out one kind of lenient lookup: folding case, trimming spaces at either
  // end, ignoring a trailing underscore, or treating a hyphen as an underscore.
  for (const char* name : {"Scan", "scan ", " scan", "scan_", "SCAN", "", "get-settings"}) {
    bool known = true;
    // `known` starts as true, so the check passes only if `start` really wrote false into it.
    auto answer = f.start(name, "{}", &known);
    EXPECT_FALSE(known) << "'" << name << "'";
  }
  // Nothing ran: no scan started, no wiring pass.
  EXPECT_TRUE(f.shell.events().empty());
  EXPECT_EQ(f.wiring_passes.load(), 0);
}

TEST(Dispatcher, SynchronousCommandsAnswerBeforeDispatchReturns) {
  CommandFixture f;
  const std::pair<const char*, const char*> sync[] = {
      {"clear_notifications", R"({"topic":"quota"})"},
      {"get_settings_error", "{}"},
      {"reveal", "{}"},
      {"app_update_status", "{}"},
      {"sessions_confirm_exit", R"({"confirm":false})"},
      {"test_notification", "{}"},
      {"quota_snapshot", "{}"},
      {"app_info", "{}"},
      {"get_settings", R"({"unread":1})"},
  };
  // Only readiness matters here, not success. `reveal` gets no `path` and therefore answers with
  // an error, which must be there just as early.
  for (const auto& [name, args] : sync) {
    auto answer = f.start(name, args);
    // A wait of zero seconds only polls the future, so an answer still being worked on shows up as
    // a timeout instead of being waited for.
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready) << name;
  }
}

TEST(Dispatcher, AnswersOfTheCoreCommands) {
  CommandFixture f;
  // Answers are compared as text, so the order of the keys and the absence of spaces are part of
  // what is expected.
  const std::string defaults =
      R"({"velorinCode":false,"roots":[],"harnessPath":"","scanIntervalMinutes":15,)"
      R"("notify":{"findings":true,"quota":true,"updates":true},"theme":"system",)"
      R"("palette":"warm","fonts":"geist","hiddenProviders":[],"language":"system",)"
      R"("setupDone":false})";
  // The path is encoded as a JSON string below instead of being put between quotes, so characters
  // that need escaping still match the answer.
  const std::string config = (f.dir.path() / "config").string();
  struct Case {
    const char* name;
    const char* args;
    Answer want;
  };
  // The `save_settings` rows give the settings as an array, whose eleven values stand in the same
  // order as the keys in `defaults`. The NUL sits once in a root and once in the harness path, so
  // both places are covered.
  const Case cases[] = {
      {"get_settings", R"({"extra":[1,2]})", ok(defaults)},
      {"get_settings_error", "{}", ok("null")},
      {"clear_notifications", R"({"topic":"quota"})", ok("null")},
      {"clear_notifications", R"({"topic":"news"})",
       error("invalid args `topic` for command `clear_notifications`: unknown "
             "variant `news`, "
             "expected one of `findings`, `quota`, `updates`")},
      {"get_snapshot", "{}", ok("null")},
      {"app_update_status", "{}", ok("null")},
      {"app_info", "{}",
       ok(R"({"version":"0.18.0","configDir":)" + json::encode_compact(config) +
          R"(,"testing":true,"updateKey":false})")},
      {"validate", R"({"ids":"a"})",
       error("invalid args `ids` for command `validate`: invalid type: string "
             "\"a\", expected a "
             "sequence")},
      {"validate", R"({"note":"x"})", error("command `validate` missing required key `ids`")},
      {"read_text", R"({"path":7})",
       error("invalid args `path` for command `read_text`: invalid type: "
             "integer `7`, expected "
             "a string")},
      {"reveal", "{}", error("command `reveal` missing required key `path`")},
      // The system would stop reading the path at the NUL and use another file.
      {"read_text", R"({"path":"real.txt\u0000.png"})",
       error("invalid args `path` for command `read_text`: a path must not contain a NUL "
             "character")},
      {"reveal", R"({"path":"/tmp\u0000/x"})",
       error("invalid args `path` for command `reveal`: a path must not contain a NUL "
             "character")},
      {"save_settings",
       R"({"settings":[true,["~/a\u0000b"],"",15,[true,true,true],"dark","warm","geist",[],)"
       R"("system",true]})",
       error("invalid args `settings` for command `save_settings`: a path must not contain a "
             "NUL character")},
      {"save_settings",
       R"({"settings":[true,[],"~/h\u0000",15,[true,true,true],"dark","warm","geist",[],)"
       R"("system",true]})",
       error("invalid args `settings` for command `save_settings`: a path must not contain a "
             "NUL character")},
      {"get_settings", "[1]",
       error("invalid args for command `get_settings`: invalid type: sequence, "
             "expected a map")},
  };
  // One fixture serves all rows. Both `save_settings` rows fail on their arguments, so the held
  // settings are still the defaults when the save below begins.
  for (const auto& c : cases) EXPECT_EQ(f.call(c.name, c.args), c.want) << c.name << " " << c.args;

  // A save made from a base stores only what differs from it: the theme it
  // sends is the base's, so the held one stays.
  auto with = [](std::string text, const std::string& from, const std::string& to) {
    // `from` must occur in the text: `replace` throws when `find` gives npos, so a mistyped
    // fragment ends the test instead of leaving the text unchanged.
    return text.replace(text.find(from), from.size(), to);
  };
  // Held is system/warm, the base is dark/warm and the sent settings are dark/slate. The theme is
  // equal in base and sent, so the held system stays; the palette differs, so slate is stored. The
  // answer is therefore the defaults with only the palette changed.
  const std::string base = with(defaults, R"("theme":"system")", R"("theme":"dark")");
  const std::string sent = with(base, R"("palette":"warm")", R"("palette":"slate")");
  EXPECT_EQ(f.call("save_settings", R"({"settings":)" + sent + R"(,"base":)" + base + "}"),
            ok(with(defaults, R"("palette":"warm")", R"("palette":"slate")")));
}

TEST(Dispatcher, AppInfoShowsAConfigFolderOfOtherBytesAsValidText) {
  CommandFixture f;
  // The byte 0xff never occurs in UTF-8, yet a file name may hold it on Linux. The test makes its
  // own state to get such a config folder and borrows the shell and runtime from the fixture,
  // which has to outlive the context.
  AppState state(f.dir.path() / "home", f.dir.path() / "conf\xff", Settings{}, std::nullopt);
  CommandContext ctx{f.shell, state,  f.runtime, "dev.velorin.test", "0.18.0", default_scan_steps(),
                     {},      nullptr};
  const AppInfo info = collect_app_info(ctx);
  // The three bytes are U+FFFD, the replacement character, in UTF-8: the single bad byte becomes
  // one such character and the rest of the path stays as it was.
  EXPECT_EQ(info.config_dir, (f.dir.path() / "conf").string() + "\xef\xbf\xbd");
  EXPECT_EQ(serialize_app_info(info).find('\xff'), std::string::npos);
}

TEST(Dispatcher, AppInfoTellsTheReleaseFromEveryOtherIdentifier) {
  // Only the exact identifier counts as the release. The longer, the shortened and the upper-case
  // variants rule out a comparison by prefix or without regard to case.
  for (const auto& [identifier, testing] :
       std::vector<std::pair<std::string, bool>>{{"dev.velorin.app", false},
                                                 {"dev.velorin.app.beta", true},
                                                 {"dev.velorin.ap", true},
                                                 {"DEV.VELORIN.APP", true}}) {
    CommandFixture f({}, identifier);
    const Answer a = f.call("app_info");
    ASSERT_TRUE(a.ok);
    EXPECT_NE(a.text.find(testing ? R"("testing":true,)" : R"("testing":false,)"),
              std::string::npos)
        << identifier << " " << a.text;
  }
}

// A build without the key its updates are checked against says so, as the
// Testing edition says it is one: the page then offers no update check.
TEST(Dispatcher, AppInfoSaysWhetherTheBuildHasAnUpdateKey) {
  for (const auto& [key, shown] : std::vector<std::pair<std::string, std::string>>{
           {"", R"("updateKey":false})"}, {"a2V5", R"("updateKey":true})"}}) {
    CommandFixture f({}, "dev.velorin.app");
    f.ctx.updater.channel = {"dev.velorin.app", "http://velorin-updates.test/latest.json", key};
    const Answer a = f.call("app_info");
    ASSERT_TRUE(a.ok);
    // `updateKey` is the last key of the answer, so the expected ending includes the closing
    // brace.
    EXPECT_TRUE(a.text.ends_with(shown)) << a.text;
  }
}

TEST(Dispatcher, LaterCommandsReadTheirArgumentsThenSayTheyAreNotBuilt) {
  CommandFixture f;
  struct Case {
    const char* name;
    const char* args;
    std::string want;
  };
  // Arguments are checked before the command looks at what it needs. For `sessions_resize`, 70000
  // is above the u16 maximum of 65535 and gives an argument error, while 0 fits the type and gets
  // as far as the message that sessions are not available.
  const Case cases[] = {
      {"plan_removal", R"({"removal":{"kind":"trash","path":"/x"}})", "No scan has finished yet"},
      {"remove", R"({"removal":{"kind":"trash"}})",
       "invalid args `removal` for command `remove`: missing field `path`"},
      {"uninstall_app",
       R"({"harness":true,"codexSettings":true,"instructionFiles":true,"trashFolder":true,)"
       R"("appData":null})",
       "invalid args `appData` for command `uninstall_app`: invalid type: "
       "null, expected a "
       "boolean"},
      {"cleanup_plan",
       R"({"harness":true,"codexSettings":true,"instructionFiles":true,"trashFolder":true,)"
       R"("registrations":"no","appData":false})",
       "invalid args `registrations` for command `cleanup_plan`: invalid type: string \"no\", "
       "expected a boolean"},
      {"harness_clean", R"({"codexSettings":true})",
       "command `harness_clean` missing required key `instructionFiles`"},
      {"harness_create", "{}", "command `harness_create` missing required key `path`"},
      {"install_tool", R"({"host":"Claude"})",
       "invalid args `host` for command `install_tool`: unknown variant "
       "`Claude`, expected one "
       "of `claude`, `codex`, `omp`"},
      {"update_tool", "{}", "command `update_tool` missing required key `host`"},
      {"sessions_resize", R"({"connectionId":"c","cols":70000,"rows":10})",
       "invalid args `cols` for command `sessions_resize`: invalid value: "
       "integer `70000`, "
       "expected u16"},
      {"sessions_resize", R"({"connectionId":"c","cols":0,"rows":10})",
       "Spaces and sessions are not available"},
      {"sessions_start", R"({"recordId":"r","cols":80,"rows":24,"onEvent":"nope"})",
       "invalid args `onEvent` for command `sessions_start`: invalid type: "
       "string \"nope\", "
       "expected a message channel"},
      {"sessions_confirm_exit", "{}",
       "command `sessions_confirm_exit` missing required key `confirm`"},
      {"quota_snapshot", "{}", "Quota monitoring is not available"},
      {"check_app_update", "{}", "Only the installed Velorin updates itself."},
      {"install_app_update", "{}", "No update is available."},
  };
  for (const auto& c : cases) EXPECT_EQ(f.call(c.name, c.args), error(c.want)) << c.name;

  // With a well-formed channel the arguments pass, and the command then fails because this fixture
  // has no sessions.
  EXPECT_EQ(f.call("sessions_start",
                   R"({"recordId":"r","cols":80,"rows":24,"onEvent":{"__velorinChannel":3}})"),
            error("Spaces and sessions are not available"));
  // The channel is opened while the arguments are read, so it is recorded even though the command
  // fails. The list holds just 3, which also shows that the earlier row with "nope" opened none.
  EXPECT_EQ(f.opened_channels, std::vector<std::uint64_t>{3});
}

// A save that failed beside another process's lock leaves the sessions
// list usable: the snapshot gives the sessions as the file holds them, and
// the error stays the projects list's (and every change's) to tell.
TEST(Dispatcher, AfterAFailedSaveTheSnapshotStillGivesTheSessions) {
  CommandFixture f;
  f.ctx.sessions =
      load_sessions_state(f.dir.path() / "sessions", f.dir.path() / "home", fs::path("/nowhere"));
  SessionStore& store = f.ctx.sessions->store->store;
  {
    // The test works on the store directly, so it holds the store's mutex. The block ends that
    // guard and the `held` file lock before the calls below, so the error from `spaces_list` is
    // the one remembered from the failed save.
    std::lock_guard guard(f.ctx.sessions->store->lock);
    ASSERT_TRUE(create_space_record(store, FolderToLink{"/w/a", std::nullopt}).ok());
    // The callback returns the requested folder unchanged, so the session is made for `/w/a` as
    // given.
    auto session = create_session_record(
        store, "space-1", "/w/a", Host::Codex, std::nullopt,
        [](const auto&, const auto&, const fs::path& requested) -> Result<fs::path, std::string> {
          return requested;
        });
    ASSERT_TRUE(session.ok()) << session.error();
    // A second lock on the same file plays the part of the other process.
    auto held = lock_file_for_update(store.file);
    ASSERT_TRUE(held.ok());
    // The change itself does nothing and succeeds, so the failure must come from getting at the
    // file. The 20 ms limit keeps the wait for the lock short.
    ASSERT_FALSE(change_sessions_file(
                     store, [](Database&) -> Status<std::string> { return {}; },
                     std::chrono::milliseconds(20))
                     .ok());
  }
  const Answer sessions = f.call("sessions_snapshot");
  ASSERT_TRUE(sessions.ok) << sessions.text;
  // The space took number 1 as `space-1` and the session the next one, hence `session-2`.
  EXPECT_NE(sessions.text.find("\"session-2\""), std::string::npos) << sessions.text;
  const Answer spaces = f.call("spaces_list");
  EXPECT_FALSE(spaces.ok);
  EXPECT_NE(spaces.text.find("another process has held"), std::string::npos) << spaces.text;
}

}  // namespace
}  // namespace velorin
