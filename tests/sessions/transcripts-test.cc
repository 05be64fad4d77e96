/*
 * Checks how a transcript file is found for a session and how the root folders are chosen from the
 * environment. The Codex tests fix the time zone, build a tree of dated folders under a temporary
 * root, set each rollout's modification time relative to a session start, then run the search with
 * an explicit "now", so the real date plays no part in the arguments. The Claude test looks up an
 * id across project folders. TZ and the agents' variables belong to the whole process, so they are
 * changed only through scoped objects that must outlive the calls they affect.
 */
#include "sessions/transcripts.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <string>
#include <vector>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using std::chrono::system_clock;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

// Takes the calendar month, 1 to 12, and the full year, since struct tm counts months from 0 and
// years from 1900. timegm reads the fields as UTC whatever TZ holds, so the instant stays the same
// inside a LocalZone.
system_clock::time_point utc_time(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return system_clock::from_time_t(::timegm(&tm));
}

// Splits the time into whole seconds and leftover nanoseconds, and sets access and modification
// time alike. Pass times from 1970 on: an earlier one can leave a negative remainder, which is not
// a valid tv_nsec. ASSERT_EQ returns only from this helper, so the calling test runs on after a
// failure.
void set_mtime(const fs::path& path, system_clock::time_point t) {
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(ns / 1000000000);
  times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(ns % 1000000000);
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// A time zone for one scope; the zone in force is read again afterwards.
class LocalZone {
 public:
  // env_ is already built when the body runs, so tzset reads the new TZ. Without the call,
  // conversions such as localtime_r may go on using the old zone.
  explicit LocalZone(const char* tz) : env_("TZ", tz) { ::tzset(); }

 private:
  // Destroyed after env_ has put the old TZ back.
  struct Restore {
    ~Restore() { ::tzset(); }
  } restore_;
  // Must stay declared after restore_. Members are destroyed in reverse order, so this puts TZ
  // back first and ~Restore then reads the restored value.
  ScopedEnv env_;
};

// Builds a rollout's text: a first line with the metadata and a second, unrelated record. The
// arguments are pasted in unescaped, so they must hold no quotes or backslashes.
std::string meta(std::string_view id, std::string_view cwd,
                 std::string_view type = "session_meta") {
  return std::string(R"({"timestamp":"x","type":")") + std::string(type) +
         R"(","payload":{"id":")" + std::string(id) + R"(","cwd":")" + std::string(cwd) +
         R"(","originator":"codex_cli_rs"}})" + "\n{\"type\":\"response_item\"}\n";
}

// Local time five hours behind UTC: 23:59:30 local on 14 March is 04:59:30
// UTC on the 15th, so the UTC date never names the folder of the 14th.
constexpr const char* kZone = "VLT5";

struct File {
  std::string day;
  std::string name;
  std::string text;
  int mtime_offset;  // seconds from the session's start
};

TEST(CodexTranscript, SearchesTheLocalDaysOfTheStartAndOfNow) {
  LocalZone zone(kZone);
  const auto start = utc_time(2026, 3, 15, 4, 59, 30);  // 23:59:30 local, the 14th
  const auto now = start + seconds(60);                 // 00:00:30 local, the 15th
  const std::string cwd = "/w/proj";

  struct Case {
    std::string name;
    std::vector<File> files;
    std::set<std::string> claimed;
    std::optional<std::string> found;  // the id; the file is "<day>/rollout-<id>.jsonl"
  };
  // Day order outranks modification time: "a" at +40 s in the start day's folder beats "b" at +1 s
  // in the next. Within one day the older file wins, and then the path decides. The folder
  // "/W/Proj/" still matches "/w/proj", so letter case and a closing slash do not count. The
  // broken lines cover cut-off JSON, an empty file, a numeric id and a byte that is not valid
  // UTF-8.
  const std::vector<Case> cases = {
      {"start day, searched after midnight",
       {{"2026/03/14", "rollout-a.jsonl", meta("a", cwd), 1}},
       {},
       "a"},
      {"the new day", {{"2026/03/15", "rollout-b.jsonl", meta("b", cwd), 40}}, {}, "b"},
      {"start day before the new day",
       {{"2026/03/15", "rollout-b.jsonl", meta("b", cwd), 1},
        {"2026/03/14", "rollout-a.jsonl", meta("a", cwd), 40}},
       {},
       "a"},
      {"a day that is neither",
       {{"2026/03/16", "rollout-c.jsonl", meta("c", cwd), 1}},
       {},
       std::nullopt},
      {"changed more than 2 s before the start",
       {{"2026/03/14", "rollout-a.jsonl", meta("a", cwd), -3}},
       {},
       std::nullopt},
      {"changed exactly 2 s before the start",
       {{"2026/03/14", "rollout-a.jsonl", meta("a", cwd), -2}},
       {},
       "a"},
      {"oldest first",
       {{"2026/03/14", "rollout-a.jsonl", meta("a", cwd), 5},
        {"2026/03/14", "rollout-z.jsonl", meta("z", cwd), 1}},
       {},
       "z"},
      {"same time: path order",
       {{"2026/03/14", "rollout-b.jsonl", meta("b", cwd), 1},
        {"2026/03/14", "rollout-a.jsonl", meta("a", cwd), 1}},
       {},
       "a"},
      {"a claimed id is passed over",
       {{"2026/03/14", "rollout-a.jsonl", meta("a", cwd), 1},
        {"2026/03/14", "rollout-b.jsonl", meta("b", cwd), 2}},
       {"a"},
       "b"},
      {"another folder, another type, letter case",
       {{"2026/03/14", "rollout-a.jsonl", meta("a", "/w/other"), 1},
        {"2026/03/14", "rollout-b.jsonl", meta("b", cwd, "turn_context"), 2},
        {"2026/03/14", "rollout-c.jsonl", meta("c", "/W/Proj/"), 3}},
       {},
       "c"},
      {"names that are not rollouts",
       {{"2026/03/14", "session-a.jsonl", meta("a", cwd), 1},
        {"2026/03/14", "rollout-a.json", meta("a", cwd), 1}},
       {},
       std::nullopt},
      {"broken first lines",
       {{"2026/03/14", "rollout-a.jsonl", "{\"type\":\"session_meta\"\n", 1},
        {"2026/03/14", "rollout-b.jsonl", "", 1},
        {"2026/03/14", "rollout-c.jsonl",
         R"({"type":"session_meta","payload":{"id":7,"cwd":"/w/proj"}})", 1},
        {"2026/03/14", "rollout-d.jsonl",
         "{\"type\":\"session_meta\",\"payload\":{\"id\":\"\xff\",\"cwd\":\"/w/proj\"}}", 1}},
       {},
       std::nullopt},
  };
  for (const auto& c : cases) {
    // A new folder for each case keeps the rollouts of earlier cases out of the search.
    TempDir dir;
    const TranscriptRoots roots{dir / "claude", dir / "sessions"};
    for (const auto& f : c.files) {
      const fs::path path = roots.codex / f.day / f.name;
      write_file(path, f.text);
      // Has to come after write_file, because writing sets the modification time to the present.
      set_mtime(path, start + seconds(f.mtime_offset));
    }
    auto found = find_codex_transcript(roots, cwd, start, c.claimed, now);
    if (!c.found) {
      EXPECT_EQ(found, std::nullopt) << c.name;
      continue;
    }
    // Ends the whole test on failure, since the lines below dereference the optional.
    ASSERT_TRUE(found.has_value()) << c.name;
    EXPECT_EQ(found->session_id, *c.found) << c.name;
    EXPECT_EQ(found->file.filename(), "rollout-" + *c.found + ".jsonl") << c.name;
  }
}

TEST(CodexTranscript, ReadsOnlyTheFirstLineAndAtMost4MiBOfIt) {
  LocalZone zone(kZone);
  const auto start = utc_time(2026, 3, 15, 4, 59, 30);
  TempDir dir;
  const TranscriptRoots roots{dir / "claude", dir / "sessions"};
  const fs::path day = roots.codex / "2026/03/14";

  // A first line longer than the limit is cut and does not parse.
  std::string padded = R"({"type":"session_meta",)" + std::string(kCodexFirstLineLimit, ' ') +
                       R"("payload":{"id":"long","cwd":"/w/proj"}})" + "\n";
  // Spaces between JSON members are legal, so the whole line would parse and match; only the cut
  // at the limit makes the search reject it.
  write_file(day / "rollout-a.jsonl", padded);
  set_mtime(day / "rollout-a.jsonl", start);
  EXPECT_EQ(find_codex_transcript(roots, "/w/proj", start, {}, start), std::nullopt);

  // A short first line is enough, whatever follows it.
  write_file(day / "rollout-b.jsonl", meta("b", "/w/proj") + std::string(5 << 20, 'x'));
  // One second later than rollout-a, which is therefore tried first: an unreadable candidate must
  // not end the search. The 5 MiB tail puts the file itself above the limit while its first line
  // stays short.
  set_mtime(day / "rollout-b.jsonl", start + seconds(1));
  auto found = find_codex_transcript(roots, "/w/proj", start, {}, start);
  ASSERT_TRUE(found.has_value());
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(*found, (CodexTranscript{"b", day / "rollout-b.jsonl"}));
}

TEST(CodexTranscript, APipeNamedLikeARolloutIsNotOpened) {
  LocalZone zone(kZone);
  const auto start = utc_time(2026, 3, 15, 4, 59, 30);
  TempDir dir;
  const TranscriptRoots roots{dir / "claude", dir / "sessions"};
  const fs::path day = roots.codex / "2026/03/14";
  fs::create_directories(day);
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
  // search that opened it would hang instead of failing an expectation.
  ASSERT_EQ(::mkfifo((day / "rollout-a.jsonl").c_str(), 0600), 0);
  write_file(day / "rollout-b.jsonl", meta("b", "/w/proj"));
  set_mtime(day / "rollout-b.jsonl", start + seconds(1));
  auto found = find_codex_transcript(roots, "/w/proj", start, {}, start);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->session_id, "b");
}

TEST(ClaudeTranscript, FindsTheIdsFileInAProjectFolder) {
  TempDir dir;
  const TranscriptRoots roots{dir / "projects", dir / "sessions"};
  EXPECT_EQ(find_claude_transcript(roots, "4f1c"), std::nullopt);  // no root yet

  fs::create_directories(roots.claude / "-w-api");
  fs::create_directories(roots.claude / "-w-old" / "4f1c.jsonl");  // a folder, not a file
  write_file(roots.claude / "-w-web" / "4f1c.jsonl", "{}\n");
  // From inside a project folder, "../x" leads to this file. It exists so that an empty result
  // shows the id was refused, not that nothing was there.
  write_file(roots.claude / "x.jsonl", "{}\n");
  write_file(roots.claude / "-w-web" / "x.jsonl", "{}\n");

  EXPECT_EQ(find_claude_transcript(roots, "4f1c"), roots.claude / "-w-web" / "4f1c.jsonl");
  EXPECT_EQ(find_claude_transcript(roots, "5a2b"), std::nullopt);
  // An id is a file name, never a path.
  EXPECT_EQ(find_claude_transcript(roots, "../x"), std::nullopt);
  // The explicit length of 10 keeps the bytes after the NUL. Measured as a C string the id would
  // be just "x", which names a real file in -w-web.
  EXPECT_EQ(find_claude_transcript(roots, std::string_view("x\0/../../x", 10)), std::nullopt);
}

TEST(TranscriptRoots, FromTheAgentsHomesOrTheirVariables) {
  struct Case {
    const char* claude_config_dir;
    const char* codex_home;
    std::optional<fs::path> home;
    TranscriptRoots roots;
  };
  // An empty variable counts as not set, and a value that is set wins over the home folder. Values
  // are taken literally: the trailing space stays and "~" is not expanded. With no home, the roots
  // are relative paths.
  const std::vector<Case> cases = {
      {nullptr,
       nullptr,
       fs::path("/home/ann"),
       {"/home/ann/.claude/projects", "/home/ann/.codex/sessions"}},
      {"", "", fs::path("/home/ann"), {"/home/ann/.claude/projects", "/home/ann/.codex/sessions"}},
      {"/etc/cc ", "~/codex", fs::path("/home/ann"), {"/etc/cc /projects", "~/codex/sessions"}},
      {nullptr, nullptr, std::nullopt, {".claude/projects", ".codex/sessions"}},
  };
  for (const auto& c : cases) {
    // Both variables must still be in place when the roots are computed; they are restored at the
    // end of each pass, before the next case sets its own.
    ScopedEnv claude("CLAUDE_CONFIG_DIR", c.claude_config_dir);
    ScopedEnv codex("CODEX_HOME", c.codex_home);
    auto roots = agent_transcript_roots(c.home);
    EXPECT_EQ(roots.claude, c.roots.claude);
    EXPECT_EQ(roots.codex, c.roots.codex);
  }
}

}  // namespace
}  // namespace velorin
