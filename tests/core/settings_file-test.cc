#include "core/settings_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/i18n.h"
#include "core/app_state.h"
#include "platform/file_read.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;

class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velorin-settings-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    home_ = root_ / "home";
    config_ = root_ / "config";
    fs::create_directories(home_);
    fs::create_directories(config_);
  }
  // A save applies the file's language to the process's messages.
  void TearDown() override {
    set_current_language(language_);
    fs::remove_all(root_);
  }

  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  static void put(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
  }
  fs::path settings_with_fixture(const std::string& name) {
    fs::path path = config_ / "settings.json";
    put(path, read(fs::path(VELORIN_TEST_FIXTURES) / "settings" / name));
    return path;
  }
  // Every file of the config folder, to show that nothing was written.
  std::vector<std::string> config_listing() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(config_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  static Settings unusable_file_defaults() {
    Settings s;
    s.setup_done = true;
    return s;
  }

  fs::path root_, home_, config_;
  MessageLanguage language_ = current_language();
};

TEST_F(SettingsFileTest, NoFileGivesTheDefaultsWithSetupNotDone) {
  LoadedSettings loaded = load_settings_file(config_ / "settings.json", home_);
  EXPECT_EQ(loaded.settings, Settings{});
  EXPECT_FALSE(loaded.settings.setup_done);
  EXPECT_EQ(loaded.error, std::nullopt);
  EXPECT_TRUE(config_listing().empty());
}

TEST_F(SettingsFileTest, InvalidFileNamesTheLineAndIsLeftAlone) {
  struct Case {
    std::string fixture;
    int line;
  };
  const std::vector<Case> cases = {
      {"repeated-key.json", 5},  // the second "theme"
      // The repeated key's own line, not the line of its colon below.
      {"repeated-key-colon-below.json", 4},
      {"repeated-nested-key-colon-below.json", 6},
      {"notify-missing-switch.json", 5},  // the closing brace of notify
      {"wrong-value.json", 4},            // where the text for the list begins
      {"empty.json", 1},
  };
  for (const auto& c : cases) {
    fs::path path = settings_with_fixture(c.fixture);
    std::string before = read(path);
    LoadedSettings loaded = load_settings_file(path, home_);
    EXPECT_EQ(loaded.error, path.string() + " is not valid (the problem is on line " +
                                std::to_string(c.line) +
                                "); Velorin uses the defaults until you save the settings")
        << c.fixture;
    EXPECT_EQ(loaded.settings, unusable_file_defaults()) << c.fixture;
    EXPECT_EQ(read(path), before) << c.fixture;
    EXPECT_EQ(config_listing(), std::vector<std::string>{"settings.json"}) << c.fixture;
  }
}

TEST_F(SettingsFileTest, OtherInvalidTextsOnTheFirstLine) {
  for (std::string_view text : {"null", "   ", "{} x", R"({"scanIntervalMinutes": 15.0})"}) {
    fs::path path = config_ / "settings.json";
    put(path, text);
    LoadedSettings loaded = load_settings_file(path, home_);
    ASSERT_TRUE(loaded.error.has_value()) << text;
    EXPECT_NE(loaded.error->find("(the problem is on line 1)"), std::string::npos) << *loaded.error;
    EXPECT_EQ(loaded.settings, unusable_file_defaults()) << text;
  }
}

TEST_F(SettingsFileTest, FolderInPlaceOfTheFile) {
  fs::path path = config_ / "settings.json";
  fs::create_directory(path);
  LoadedSettings loaded = load_settings_file(path, home_);
  EXPECT_EQ(loaded.error, "cannot read " + path.string() + ": Is a directory (os error 21)");
  EXPECT_EQ(loaded.settings, unusable_file_defaults());
  EXPECT_TRUE(fs::is_directory(path));
}

TEST_F(SettingsFileTest, ProblemsAreShownInTheMessageLanguage) {
  struct Restore {
    ~Restore() { set_current_language(MessageLanguage::English); }
  } restore;
  set_current_language(MessageLanguage::Spanish);
  fs::path path = settings_with_fixture("repeated-key.json");
  EXPECT_EQ(load_settings_file(path, home_).error,
            path.string() +
                " no es válido (el problema está en la línea 5); Velorin usa los valores "
                "predeterminados hasta que guardes los ajustes");
  fs::remove(path);
  fs::create_directory(path);
  EXPECT_EQ(load_settings_file(path, home_).error,
            "no se puede leer " + path.string() + ": Is a directory (os error 21)");
}

TEST_F(SettingsFileTest, EmptyObjectIsAFinishedSetupWithDefaults) {
  fs::path path = config_ / "settings.json";
  put(path, "{}");
  LoadedSettings loaded = load_settings_file(path, home_);
  EXPECT_EQ(loaded.error, std::nullopt);
  EXPECT_EQ(loaded.settings, unusable_file_defaults());
}

TEST_F(SettingsFileTest, LoadedValuesAreNormalised) {
  LoadedSettings loaded = load_settings_file(settings_with_fixture("to-normalise.json"), home_);
  ASSERT_EQ(loaded.error, std::nullopt);
  Settings expected;
  expected.roots = {"~/code", "/srv/work", "/srv/work"};
  expected.harness_path = "~/harness";
  expected.scan_interval_minutes = 1440;
  expected.hidden_providers = {"claude", "codex"};
  expected.language = Language::Es;
  expected.setup_done = true;
  // velorinPath is ignored once harnessPath is given.
  EXPECT_EQ(loaded.settings, expected);
}

TEST(NormalizeSettingsTest, Rules) {
  Settings s;
  s.roots = {"\u00a0/a\u2003", "", "  ", "/b", "/a"};
  s.harness_path = "\t~/h \n";
  s.scan_interval_minutes = 0;
  s.hidden_providers = {"codex", " claude", "codex", "claude", "Codex"};
  Settings n = normalize_settings(s);
  EXPECT_EQ(n.roots, (std::vector<std::string>{"/a", "/b", "/a"}));
  EXPECT_EQ(n.harness_path, "~/h");
  EXPECT_EQ(n.scan_interval_minutes, 1u);
  EXPECT_EQ(n.hidden_providers, (std::vector<std::string>{" claude", "Codex", "claude", "codex"}));

  for (std::uint32_t minutes : {1u, 15u, 1440u}) {
    s.scan_interval_minutes = minutes;
    EXPECT_EQ(normalize_settings(s).scan_interval_minutes, minutes);
  }
  s.scan_interval_minutes = 1441;
  EXPECT_EQ(normalize_settings(s).scan_interval_minutes, 1440u);
  s.scan_interval_minutes = 4294967295u;
  EXPECT_EQ(normalize_settings(s).scan_interval_minutes, 1440u);
}

TEST_F(SettingsFileTest, LegacyHarnessFolderKey) {
  fs::create_directories(home_ / "old harness");
  fs::create_directory_symlink(home_ / "old harness", home_ / "linked");
  struct Case {
    std::string text;
    bool velorin_code;
    std::string harness_path;
  };
  const std::vector<Case> cases = {
      {R"({"velorinPath": "  ~/old harness\t"})", true, "~/old harness"},
      {R"({"velorinPath": "~/linked", "harnessPath": null, "velorinCode": null})", true,
       "~/linked"},
      {R"({"velorinPath": ")" + (home_ / "old harness").string() + "\"}", true,
       (home_ / "old harness").string()},
      {R"({"velorinPath": "~/old harness", "velorinCode": false})", false, ""},
      {R"({"velorinPath": "~/old harness", "harnessPath": "/elsewhere"})", false, "/elsewhere"},
      {R"({"velorinPath": "~/missing"})", false, ""},
      {R"({"velorinPath": "~old harness"})", false, ""},
      {R"({"velorinPath": "   "})", false, ""},
  };
  for (const auto& c : cases) {
    fs::path path = config_ / "settings.json";
    put(path, c.text);
    LoadedSettings loaded = load_settings_file(path, home_);
    ASSERT_EQ(loaded.error, std::nullopt) << c.text;
    EXPECT_EQ(loaded.settings.velorin_code, c.velorin_code) << c.text;
    EXPECT_EQ(loaded.settings.harness_path, c.harness_path) << c.text;
  }
}

TEST_F(SettingsFileTest, SavedSettingsReadBackAndOmitTheLegacyKey) {
  fs::path path = config_ / "settings.json";
  Settings s;
  s.velorin_code = true;
  s.roots = {"~/code"};
  s.harness_path = "~/harness";
  s.notify.quota = false;
  s.theme = Theme::Light;
  s.setup_done = true;
  std::string saved;
  write_settings_pretty(s, saved, "  ");
  put(path, saved);
  EXPECT_EQ(saved.back(), '}');
  EXPECT_EQ(saved.find("velorinPath"), std::string::npos);

  LoadedSettings loaded = load_settings_file(path, home_);
  EXPECT_EQ(loaded.error, std::nullopt);
  EXPECT_EQ(loaded.settings, s);
}

TEST_F(SettingsFileTest, SavesOfSeveralStatesOnOneFileDoNotTrip) {
  fs::path path = config_ / "settings.json";
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  // A state each, as each process has one: only the file's lock keeps
  // their saves apart.
  for (std::uint32_t t = 1; t <= 6; ++t) {
    threads.emplace_back([&, t] {
      AppState state(home_, config_, Settings{}, std::nullopt);
      for (int i = 0; i < 40; ++i) {
        auto saved = update_settings(state, [t](Settings& s) {
          s.scan_interval_minutes = t;
          s.roots.assign(200, std::string(40, static_cast<char>('a' + t)));
        });
        if (!saved.ok()) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  LoadedSettings loaded = load_settings_file(path, home_);
  ASSERT_EQ(loaded.error, std::nullopt);
  ASSERT_EQ(loaded.settings.roots.size(), 200u);
  EXPECT_EQ(loaded.settings.roots.front()[0],
            static_cast<char>('a' + loaded.settings.scan_interval_minutes));
  EXPECT_EQ(config_listing(), (std::vector<std::string>{"settings.json", "settings.json.lock"}));
}

TEST_F(SettingsFileTest, ValidationsRoundTripThroughTheFile) {
  fs::path path = config_ / "validations.json";
  auto missing = load_validations(path);
  ASSERT_TRUE(missing.ok());
  EXPECT_TRUE(missing->empty());

  Validations v;
  v["f9"] = Approval{"h9", "2025-03-01T09:30:00Z", "looked at it"};
  v["f10"] = Approval{"h10", "2025-03-02T09:30:00Z", std::nullopt};
  v["F1"] = Approval{"h1", "2025-03-03T09:30:00Z", std::nullopt};
  const std::string text = encode_validations(v);
  put(path, text);
  EXPECT_LT(text.find("\"F1\""), text.find("\"f10\""));
  EXPECT_LT(text.find("\"f10\""), text.find("\"f9\""));
  EXPECT_EQ(text.back(), '}');

  auto loaded = load_validations(path);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(*loaded, v);
}

TEST_F(SettingsFileTest, UnusableValidations) {
  fs::path path = config_ / "validations.json";
  const std::string broken =
      "{\n  \"f1\": {\"hash\": \"h\", \"validatedAt\": \"t\"},\n  \"f2\": {\"hash\" \"h\"}\n}";
  put(path, broken);
  auto loaded = load_validations(path);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error(), path.string() + " is not valid (the problem is on line 3)");
  EXPECT_EQ(read(path), broken);

  put(path, "{\n  \"f1\": {\n    \"hash\": \"h\"\n  }\n}");
  auto missing_field = load_validations(path);
  ASSERT_FALSE(missing_field.ok());
  EXPECT_EQ(missing_field.error(), path.string() + " is not valid (the problem is on line 4)");

  fs::remove(path);
  fs::create_directory(path);
  auto folder = load_validations(path);
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), "cannot read " + path.string() + ": Is a directory (os error 21)");
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Whether the file holds settings one writer wrote whole.
bool holds_whole_settings(const LoadedSettings& loaded) {
  if (loaded.error) return false;
  const auto& roots = loaded.settings.roots;
  const std::uint32_t variant = loaded.settings.scan_interval_minutes - 1;
  if (roots.size() != variant + 1) return false;
  for (const auto& root : roots) {
    if (root != "~/root-of-writer-" + std::to_string(variant)) return false;
  }
  return true;
}

// The tests below start many writer processes between them. Each has a
// suite of its own: `make test` runs a suite per process, so they run
// beside the quick file tests rather than after them.
class SettingsFileWriters : public SettingsFileTest {};
class SettingsFileKilledWriters : public SettingsFileTest {};

// Saves settings.json as a process's own state does, from the file as it is
// now: `settings`' roots and scan interval over the rest.
Status<std::string> save_settings(AppState& state, const Settings& settings) {
  auto saved = update_settings(state, [&](Settings& file) {
    file.roots = settings.roots;
    file.scan_interval_minutes = settings.scan_interval_minutes;
  });
  if (!saved.ok()) return Err{saved.error()};
  return {};
}

// The settings a writer saves for VARIANT: roots that differ in length from
// the other variants' (see holds_whole_settings), so that bytes of two
// writers mixed into one file would not read as valid settings.
Settings writer_settings(int variant) {
  Settings settings;
  for (int i = 0; i <= variant; ++i) {
    settings.roots.push_back("~/root-of-writer-" + std::to_string(variant));
  }
  settings.scan_interval_minutes = static_cast<std::uint32_t>(variant + 1);
  return settings;
}

// A forked copy of this process that saves SAVES times, or until it is
// killed when SAVES is 0, with one byte on OUT (when given) after each save;
// it exits 1 on the first failed save. A new sanitizer process costs most of
// a second on a busy machine; a fork costs little, and the save it runs is
// the same code.
pid_t fork_saving_writer(AppState& state, int variant, int out, int saves = 0) {
  const Settings settings = writer_settings(variant);
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (int n = 0; saves == 0 || n < saves; ++n) {
      if (!save_settings(state, settings).ok()) ::_exit(1);
      if (out >= 0 && ::write(out, ".", 1) != 1) ::_exit(1);
    }
    ::_exit(0);
  }
  return pid;
}

TEST_F(SettingsFileWriters, ProcessesSavingAtOnceNeverTearTheFileOrFail) {
  const fs::path path = config_ / "settings.json";
  AppState state(home_, config_, Settings{}, std::nullopt);
  ASSERT_TRUE(save_settings(state, Settings{}).ok());
  // Each process has a copy of the state from before any of them saved.
  std::vector<pid_t> writers;
  for (int variant = 0; variant < 8; ++variant) {
    writers.push_back(fork_saving_writer(state, variant, -1, 40));
    ASSERT_GT(writers.back(), 0);
  }

  // A reader in a loop while they write.
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    while (!done) {
      LoadedSettings loaded = load_settings_file(path, home_);
      // Before the first writer, the defaults written above.
      if (loaded.error || (!holds_whole_settings(loaded) && loaded.settings.roots.size() != 0)) {
        ++torn;
      }
      ++reads;
    }
  });
  for (const pid_t pid : writers) {
    const int status = wait_for(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save failed";
  }
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " reads";
  EXPECT_TRUE(holds_whole_settings(load_settings_file(path, home_)));
  // Every writer's temporary file is gone.
  EXPECT_EQ(config_listing(), (std::vector<std::string>{"settings.json", "settings.json.lock"}));
}

// Keeps the processor busy for about MICROSECONDS, so that the kill lands at
// a different point of a save in each round.
void spin_for(std::chrono::microseconds microseconds) {
  const auto until = std::chrono::steady_clock::now() + microseconds;
  while (std::chrono::steady_clock::now() < until) {
  }
}

TEST_F(SettingsFileKilledWriters, AWriterKilledAtAnyMomentLeavesTheOldOrTheNewFile) {
  const fs::path path = config_ / "settings.json";
  AppState state(home_, config_, Settings{}, std::nullopt);
  ASSERT_TRUE(save_settings(state, writer_settings(0)).ok());
  // A hundred rounds: the kill lands once at each fourth microsecond of the
  // first 400 into a save (after 0, 1 or 2 finished saves), which is longer
  // than a save takes here. A file written in place is caught within a few
  // rounds; each round's fork of this process is what costs.
  for (int round = 0; round < 100; ++round) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const pid_t pid = fork_saving_writer(state, 1 + round % 7, fds[1]);
    ASSERT_GT(pid, 0);
    ::close(fds[1]);
    // Killed after a varying number of finished saves, then a varying time
    // into the next one: before it starts, while it writes the temporary
    // file, at its rename, or once it is done.
    const int saves = round % 3;
    for (int seen = 0; seen < saves;) {
      char dot;
      if (::read(fds[0], &dot, 1) != 1) break;
      ++seen;
    }
    spin_for(std::chrono::microseconds((round * 37) % 100 * 4));
    ::kill(pid, SIGKILL);
    const int status = wait_for(pid);
    ::close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "a save failed in round " << round;
    ASSERT_TRUE(holds_whole_settings(load_settings_file(path, home_))) << "round " << round;
  }
  // What the killed writers left is cleaned away by the next save.
  ASSERT_TRUE(save_settings(state, writer_settings(0)).ok());
  EXPECT_EQ(config_listing(), (std::vector<std::string>{"settings.json", "settings.json.lock"}));
}

TEST_F(SettingsFileTest, OddFilesInPlaceOfTheSettingsAnswerAtOnce) {
  const fs::path path = config_ / "settings.json";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  LoadedSettings fifo = load_settings_file(path, home_);
  EXPECT_EQ(fifo.error, "cannot read " + path.string() + ": Not a regular file");

  fs::remove(path);
  fs::create_symlink("/dev/zero", path);
  LoadedSettings zero = load_settings_file(path, home_);
  EXPECT_EQ(zero.error, "cannot read " + path.string() + ": Not a regular file");

  // A sparse file of 2 GB is refused by its size, without reading it.
  fs::remove(path);
  { std::ofstream out(path); }
  fs::resize_file(path, 2ull << 30);
  LoadedSettings huge = load_settings_file(path, home_);
  EXPECT_EQ(huge.error,
            "cannot read " + path.string() + ": the file is larger than the limit of 1 MiB");
  EXPECT_TRUE(huge.settings.setup_done);

  const fs::path validations = config_ / "validations.json";
  ASSERT_EQ(::mkfifo(validations.c_str(), 0600), 0);
  auto loaded = load_validations(validations);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error(), "cannot read " + validations.string() + ": Not a regular file");
}

// Junk in place of the settings, as large as the file may be, and of the
// validations, a value in every second byte, ends its parse early: the file
// is too large to read, said in words, and left as it is. (The validations'
// junk is 4 MiB, past the first MiB the limit leaves room for, rather than
// its 16 MiB size limit, which a sanitizer build takes long to fill.)
TEST_F(SettingsFileTest, JunkAtTheSizeLimitIsTooLargeToRead) {
  auto junk = [](std::uint64_t size) {
    std::string text(size - 1, ',');
    text.front() = '[';
    for (std::size_t i = 1; i < text.size(); i += 2) text[i] = '0';
    text.back() = ']';
    return text;
  };
  const std::string too_large = "the file takes more memory to read than the limit of ";

  const fs::path settings = config_ / "settings.json";
  put(settings, junk(kSettingsFileLimit));
  LoadedSettings loaded = load_settings_file(settings, home_);
  EXPECT_TRUE(loaded.error &&
              loaded.error->starts_with("cannot read " + settings.string() + ": " + too_large))
      << loaded.error.value_or("");
  EXPECT_EQ(loaded.settings, unusable_file_defaults());
  EXPECT_EQ(fs::file_size(settings), kSettingsFileLimit - 1);

  const fs::path validations = config_ / "validations.json";
  put(validations, junk(4u << 20));
  auto approvals = load_validations(validations);
  ASSERT_FALSE(approvals.ok());
  EXPECT_EQ(approvals.error(), "cannot read " + validations.string() + ": " + too_large + "41 MiB");
  EXPECT_EQ(fs::file_size(validations), (4u << 20) - 1);
}

Finding hashed_finding(std::string id, std::string hash, bool validatable) {
  Finding f;
  f.id = std::move(id);
  f.hash = std::move(hash);
  f.validatable = validatable;
  // What an earlier application may have left behind.
  f.review = ReviewState::Validated;
  f.validated_at = "2020-01-01T00:00:00Z";
  f.note = "stale";
  return f;
}

TEST(ApplyValidationsTest, ReviewFieldsFollowTheApprovals) {
  Validations v;
  v["same"] = Approval{"h1", "2025-03-01T09:30:00Z", "fine"};
  v["changed"] = Approval{"abc", "2025-03-02T09:30:00Z", std::nullopt};
  v["longer"] = Approval{"abc", "2025-03-03T09:30:00Z", "n"};
  v["locked"] = Approval{"h4", "2025-03-04T09:30:00Z", "n"};
  v["orphan"] = Approval{"h5", "2025-03-05T09:30:00Z", std::nullopt};

  struct Case {
    Finding finding;
    ReviewState review;
    std::optional<std::string> validated_at;
    std::optional<std::string> note;
  };
  const std::vector<Case> cases = {
      {hashed_finding("same", "h1", true), ReviewState::Validated, "2025-03-01T09:30:00Z", "fine"},
      {hashed_finding("changed", "abd", true), ReviewState::Changed, "2025-03-02T09:30:00Z",
       std::nullopt},
      {hashed_finding("longer", "abcd", true), ReviewState::Changed, "2025-03-03T09:30:00Z", "n"},
      {hashed_finding("locked", "h4", false), ReviewState::Unreviewed, std::nullopt, std::nullopt},
      {hashed_finding("SAME", "h1", true), ReviewState::Unreviewed, std::nullopt, std::nullopt},
  };
  std::vector<Finding> findings;
  for (const auto& c : cases) findings.push_back(c.finding);
  apply_validations(findings, v);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(findings[i].review, cases[i].review) << findings[i].id;
    EXPECT_EQ(findings[i].validated_at, cases[i].validated_at) << findings[i].id;
    EXPECT_EQ(findings[i].note, cases[i].note) << findings[i].id;
    EXPECT_EQ(findings[i].hash, cases[i].finding.hash) << findings[i].id;
  }

  apply_validations(findings, Validations{});
  for (const Finding& f : findings) {
    EXPECT_EQ(f.review, ReviewState::Unreviewed) << f.id;
    EXPECT_EQ(f.validated_at, std::nullopt) << f.id;
    EXPECT_EQ(f.note, std::nullopt) << f.id;
  }
}

TEST(ApplyValidationsTest, IndexKeepsTheLaterOfRepeatedIds) {
  std::vector<Finding> findings = {hashed_finding("a", "1", true), hashed_finding("b", "2", true),
                                   hashed_finding("a", "3", true)};
  findings[0].review = ReviewState::Changed;
  findings[1].review = ReviewState::Unreviewed;
  findings[2].review = ReviewState::Validated;
  ReviewIndex index = index_review_states(findings);
  EXPECT_EQ(index, (ReviewIndex{{"a", ReviewState::Validated}, {"b", ReviewState::Unreviewed}}));
  EXPECT_TRUE(index_review_states({}).empty());
}

}  // namespace
}  // namespace velorin
