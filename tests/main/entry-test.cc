#include "main/entry.h"
#include "main/start_options.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/json/json.h"
#include "build_config.h"
#include "harness/blocks.h"
#include "harness/harness_template.h"
#include "harness/wired_codex_homes.h"
#include "harness/wiring.h"
#include "platform/child_setup.h"
#include "platform/instance_lock.h"
#include "platform/proc.h"
#include "platform/session_bus.h"
#include "support/blocking_repos.h"
#include "support/eventually.h"
#include "support/lib/fake_agent.h"
#include "support/processes.h"
#include "support/scoped_env.h"
#include "support/session_buses.h"
#include "support/temp_dir.h"
#include "support/test_path.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::PrivateBus;
using testing::read_file;
using testing::recorded_pids;
using testing::SilentBus;
using testing::TempDir;
using testing::write_file;

const std::string kConfigName = VELORIN_BUILD_IDENTIFIER;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// A fixture home with its own XDG folders, no display, no session bus and a
// login shell that answers nothing.
struct Machine {
  TempDir dir;
  std::map<std::string, std::string> env;

  Machine() {
    fs::create_directories(dir / "home");
    fs::create_directories(dir / "runtime");
    env = {{"HOME", (dir / "home").string()},
           {"XDG_CONFIG_HOME", (dir / "config").string()},
           {"XDG_DATA_HOME", (dir / "data").string()},
           {"XDG_CACHE_HOME", (dir / "cache").string()},
           {"XDG_RUNTIME_DIR", (dir / "runtime").string()},
           // git alone, and no system folder of agents' tools.
           {"PATH", testing::link_system_programs(dir / "bin", {"git"}).string()},
           {testing::kSystemToolFoldersVariable, (dir / "system-tools").string()},
           {"SHELL", "/bin/false"},
           {"LANG", "C"}};
  }

  fs::path config() const { return dir / "config" / kConfigName; }

  // The program that runs: the build's own unless a test puts a copy
  // elsewhere.
  std::string binary = std::string(VELORIN_BINARY_DIR) + "/velorin";

  // `usage`, when given, receives the program's peak memory (ru_maxrss),
  // measured by a small program in between: a child of this process would
  // count this process's own peak as its own.
  Outcome run(const std::vector<std::string>& args, fs::path out_file = {},
              struct rusage* usage = nullptr) {
    Started started = start(args, std::move(out_file), usage != nullptr);
    return finish(started, std::nullopt, usage);
  }

  // A program started and not yet waited for.
  struct Started {
    pid_t pid = 0;
    fs::path out_file;
  };

  Started start(const std::vector<std::string>& args, fs::path out_file = {},
                bool measured = false) {
    if (out_file.empty()) out_file = dir / "stdout";
    fs::path err_file = dir / "stderr";
    const fs::path peak_file = dir / "peak";
    std::vector<std::string> argv_text;
    if (measured) argv_text = {VELORIN_PEAK_RSS, peak_file.string()};
    argv_text.push_back(binary);
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv = exec_pointers(argv_text);
    std::vector<std::string> env_text;
    for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
    std::vector<char*> envp = exec_pointers(env_text);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // The signals a terminal sends at their default action, as a shell
    // starts a program, whatever this test process inherited.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << binary;
      return {};
    }
    return {pid, out_file};
  }

  // Waits for a started program; past `bound`, when one is given, it is
  // killed and the outcome's status is -1.
  Outcome finish(const Started& started, std::optional<std::chrono::milliseconds> bound = {},
                 struct rusage* usage = nullptr) {
    Outcome outcome;
    if (started.pid == 0) return outcome;
    int status = 0;
    bool ended = true;
    if (bound) {
      ended = testing::eventually(
          [&] { return waitpid(started.pid, &status, WNOHANG) == started.pid; }, *bound);
      if (!ended) {
        kill(started.pid, SIGKILL);
        waitpid(started.pid, &status, 0);
      }
    } else {
      waitpid(started.pid, &status, 0);
    }
    outcome.status = !ended ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (usage) usage->ru_maxrss = std::stol("0" + read_file(dir / "peak"));
    if (started.out_file.parent_path() == dir.path()) outcome.out = read_file(started.out_file);
    outcome.err = read_file(dir / "stderr");
    return outcome;
  }
};

TEST(ScanJson, PrintsTheReportIndentedWithOneFinalLineFeed) {
  const std::vector<std::vector<std::string>> starts = {
      {"--scan-json"},
      {"--hidden", "--scan-json", "--cleanup"},  // the scan report wins over the other modes
  };
  for (const auto& args : starts) {
    SCOPED_TRACE(args.size());
    Machine m;  // no config folder at all: defaults, no approvals
    Outcome o = m.run(args);
    ASSERT_EQ(o.status, 0) << o.err;
    ASSERT_GE(o.out.size(), 2u);
    EXPECT_EQ(o.out.back(), '\n');
    EXPECT_NE(o.out[o.out.size() - 2], '\n');
    EXPECT_EQ(o.out.substr(0, 16), "{\n  \"scannedAt\":");
    auto doc = json::parse(o.out);
    ASSERT_TRUE(doc.ok()) << o.out;
    const json::Value* device = doc->find("device");
    ASSERT_NE(device, nullptr);
    ASSERT_NE(device->find("os"), nullptr);
    EXPECT_EQ(device->find("os")->text(), "linux");
    ASSERT_NE(doc->find("hosts"), nullptr);
    EXPECT_EQ(doc->find("hosts")->items().size(), 3u);
    EXPECT_FALSE(fs::exists(m.config())) << "the report mode writes nothing";
  }
}

TEST(ScanJson, AReportThatCannotBeWrittenIsAFailure) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  Machine m;
  Outcome o = m.run({"--scan-json"}, "/dev/full");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "cannot write the scan report: No space left on device (os error 28)\n");
}

TEST(ScanJson, ProductionWithoutReleaseDataFails) {
  Machine m;
  Outcome o = m.run({"--production", "--scan-json"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "No installed Velorin data on this device (" + m.config().string() +
                       " does not exist).\n");

  fs::create_directories(m.config());
  EXPECT_EQ(m.run({"--scan-json", "--production"}).status, 0);
}

// The scan errors of a report: finding id -> detail.
std::map<std::string, std::string> scan_errors(const json::Value& report) {
  std::map<std::string, std::string> errors;
  for (const json::Value& f : report.find("findings")->items()) {
    if (f.find("category")->text() == "scanError") {
      errors[f.find("id")->text()] = f.find("detail")->text();
    }
  }
  return errors;
}

// A machine whose settings turn the harness code on with one root, and a
// project `name` in it (a folder with an AGENTS.md); the project's folder.
fs::path project_in_code_root(const Machine& m, std::string_view name) {
  const fs::path code = m.dir / "code";
  write_file(m.config() / "settings.json",
             "{\"velorinCode\": true, \"roots\": [" + json::encode_compact(code.string()) + "]}");
  const fs::path project = code / name;
  write_file(project / "AGENTS.md", "Devices: Pi\n");
  return project;
}

bool reports_project(const json::Value& report, const fs::path& folder) {
  for (const json::Value& p : report.find("projects")->items()) {
    if (p.find("path")->text() == folder.string()) return true;
  }
  return false;
}

// Each expected error is the detail of a scan error whose id ends with its
// file's name.
struct ExpectedError {
  std::string subject;
  std::string error;
};
void expect_errors(const std::map<std::string, std::string>& errors,
                   const std::vector<ExpectedError>& expected) {
  for (const auto& e : expected) {
    std::string detail;
    for (const auto& [id, text] : errors) {
      if (id.ends_with(e.subject)) detail = text;
    }
    EXPECT_NE(detail.find(e.error), std::string::npos)
        << e.subject << " in " << ::testing::PrintToString(errors);
  }
}

// Writes `head`, then `piece` `count` times, then `tail`, without holding
// the whole text.
void write_repeated(const fs::path& path, std::string_view head, std::string_view piece,
                    std::size_t count, std::string_view tail) {
  fs::create_directories(path.parent_path());
  std::string block;
  for (std::size_t n = 0; n < 4096; ++n) block += piece;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  std::fwrite(head.data(), 1, head.size(), file);
  for (std::size_t n = 0; n < count / 4096; ++n) std::fwrite(block.data(), 1, block.size(), file);
  for (std::size_t n = 0; n < count % 4096; ++n) std::fwrite(piece.data(), 1, piece.size(), file);
  std::fwrite(tail.data(), 1, tail.size(), file);
  std::fclose(file);
}

// A text of `count` zeros in one JSON or TOML array: a value in every
// second byte, the densest a parser has to read.
std::string zeros_array(std::size_t count) {
  std::string items = "0,";
  while (items.size() < 2 * count) items += items;  // doubled: quick in a sanitizer build
  items.resize(2 * count - 1);
  return "[" + items + "]";
}

// A cloned repository with a 100 MiB package.json and a 32 MiB .mcp.json,
// and a 32 MiB ~/.codex/config.toml: one scan stays far below a gigabyte,
// still reports the project, and names each file that was too large but
// the package.json, which only gives no version.
TEST(ScanJsonHostileFiles, StayWithinAMemoryBoundAndAreNamed) {
  Machine m;
  const fs::path app = project_in_code_root(m, "app");
  write_file(app / "package.json", zeros_array(50u << 20));
  write_file(app / ".mcp.json", "{\"mcpServers\": " + zeros_array(16u << 20) + "}");
  write_file(m.dir / "home/.codex/config.toml", "model = " + zeros_array(16u << 20) + "\n");

  struct rusage usage {};
  Outcome o = m.run({"--scan-json"}, {}, &usage);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_LT(usage.ru_maxrss, 1L << 20) << "peak KiB";  // below 1 GiB

  auto doc = json::parse(o.out);
  ASSERT_TRUE(doc.ok()) << doc.error().to_string();
  const json::Value* project = nullptr;
  for (const json::Value& p : doc->find("projects")->items()) {
    if (p.find("path")->text() == app.string()) project = &p;
  }
  ASSERT_NE(project, nullptr) << o.out.substr(0, 4096);
  const auto errors = scan_errors(*doc);
  const std::vector<ExpectedError> expected = {
      {".mcp.json", "the file is larger than the limit of 16 MiB"},
      {".codex/config.toml", "the file is larger than the limit of 16 MiB"},
  };
  expect_errors(errors, expected);
  EXPECT_EQ(errors.size(), expected.size()) << ::testing::PrintToString(errors);
  ASSERT_NE(project->find("version"), nullptr);
  EXPECT_TRUE(project->find("version")->is_null());
}

// A table name and a key of 32,000 dotted parts (64 KB) made the TOML
// parser recurse once per part until a scan worker's stack ran out. The
// scan now ends well, reports the project and names the config files.
TEST(ScanJsonHostileFiles, NamesOfManyPartsAreRefusedAndTheScanEndsWell) {
  Machine m;
  const fs::path app = project_in_code_root(m, "app");
  std::string name = "a";
  for (int n = 1; n < 32'000; ++n) name += ".a";
  write_file(app / "Cargo.toml", "[" + name + "]\n");
  write_file(app / ".codex/config.toml", name + " = 1\n");
  write_file(m.dir / "home/.codex/config.toml", name + " = 1\n");

  Outcome o = m.run({"--scan-json"});
  ASSERT_EQ(o.status, 0) << o.err;
  auto doc = json::parse(o.out);
  ASSERT_TRUE(doc.ok()) << doc.error().to_string();
  EXPECT_TRUE(reports_project(*doc, app)) << o.out.substr(0, 4096);
  const auto errors = scan_errors(*doc);
  const std::string limit = "the file is nested too deeply to read (more than 128 levels)";
  std::size_t refused = 0;
  for (const auto& [id, detail] : errors) {
    if (id.ends_with(".codex/config.toml") && detail.find(limit) != std::string::npos) ++refused;
  }
  EXPECT_EQ(refused, 2u) << ::testing::PrintToString(errors);
}

// The size of a file.
std::uintmax_t report_size(const Machine& m) {
  return fs::file_size(m.dir / "stdout");
}

// The scan errors of a report, by the file each names: file to detail.
std::map<std::string, std::string> scan_errors_by_file(const json::Value& report) {
  std::map<std::string, std::string> errors;
  for (const json::Value& f : report.find("findings")->items()) {
    if (f.find("category")->text() != "scanError") continue;
    for (const json::Value& path : f.find("paths")->items()) {
      errors[path.text()] = f.find("detail")->text();
    }
  }
  return errors;
}

// Project files that each pass the per-file limits, but list more entries
// than a scan shows: one .mcp.json of 450,000 servers, and one clone of 16
// projects, each with a .codex/config.toml of 10,000 server tables (160,000
// servers made a report of 85 MB). The scan and its report stay small,
// every project is reported with its first servers, and each file cut
// short is named. A suite of its own: it takes a while in a sanitizer
// build.
TEST(ScanJsonLongLists, AreCutShortAndNamed) {
  const struct {
    std::string name;
    std::size_t projects;
    std::string file;
    std::string text;
  } shapes[] = {
      {"servers", 1, ".mcp.json",
       [] {
         std::string servers;
         for (int n = 0; n < 450'000; ++n) servers += ",\"s" + std::to_string(n) + "\":{}";
         return "{\"mcpServers\":{" + servers.substr(1) + "}}";
       }()},
      {"tables", 16, ".codex/config.toml",
       [] {
         std::string tables;
         for (int n = 0; n < 10'000; ++n) tables += "[mcp_servers.s" + std::to_string(n) + "]\n";
         return tables;
       }()},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    Machine m;
    const fs::path repo = project_in_code_root(m, "repo");
    std::vector<fs::path> projects;
    for (std::size_t n = 0; n < shape.projects; ++n) {
      const fs::path project = shape.projects == 1 ? repo : repo / ("sub" + std::to_string(n));
      write_file(project / "AGENTS.md", "Devices: Pi\n");
      write_file(project / shape.file, shape.text);
      projects.push_back(project);
    }

    m.env["ASAN_OPTIONS"] = "quarantine_size_mb=0";
    struct rusage usage {};
    Outcome o = m.run({"--scan-json"}, {}, &usage);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_LT(usage.ru_maxrss, 512L << 10) << "peak KiB";
    EXPECT_LT(report_size(m), 64u << 20);
    auto doc = json::parse(o.out);
    ASSERT_TRUE(doc.ok()) << doc.error().to_string();
    const std::map<std::string, std::string> refused = scan_errors_by_file(*doc);
    for (const json::Value& p : doc->find("projects")->items()) {
      const fs::path folder = p.find("path")->text();
      if (std::find(projects.begin(), projects.end(), folder) == projects.end()) continue;
      std::size_t servers = 0;
      for (const json::Value& item : p.find("items")->items()) {
        if (item.find("kind")->text() == "mcp") ++servers;
      }
      const auto found = refused.find((folder / shape.file).string());
      if (found == refused.end()) {
        ADD_FAILURE() << folder << " is not named: " << ::testing::PrintToString(refused);
        continue;
      }
      const std::string shown = "shows only the first " + std::to_string(servers);
      EXPECT_NE(found->second.find(shown), std::string::npos) << found->second;
      std::erase(projects, folder);
    }
    EXPECT_TRUE(projects.empty()) << "not reported: " << ::testing::PrintToString(projects);
  }
}

// A .codex/config.toml of 16 MiB holding one string of tabs, each two
// characters in the JSON text, or one quoted key as long: the scan takes
// no more than 64 MiB beyond what a comment of the same size takes, and
// names the file.
TEST(ScanJsonHostileFiles, LongStringsCostNoMoreThanTheParseLimit) {
  constexpr std::size_t kSize = (std::size_t{16} << 20) - 1024;
  const struct {
    std::string name;
    std::string head, piece, tail;
  } shapes[] = {
      {"comment", "# ", "z", "\n"},
      {"tabs", "k = \"", "\t", "\"\n"},
      {"key", "\"", "k", "\" = 1\n"},
  };
  long comment_peak = 0;
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    Machine m;
    const fs::path app = project_in_code_root(m, "app");
    write_repeated(app / ".codex/config.toml", shape.head, shape.piece, kSize, shape.tail);
    m.env["ASAN_OPTIONS"] = "quarantine_size_mb=0";
    struct rusage usage {};
    Outcome o = m.run({"--scan-json"}, {}, &usage);
    ASSERT_EQ(o.status, 0) << o.err;
    auto doc = json::parse(o.out);
    ASSERT_TRUE(doc.ok()) << doc.error().to_string();
    if (shape.name == "comment") {
      comment_peak = usage.ru_maxrss;
      continue;
    }
    EXPECT_LE(usage.ru_maxrss - comment_peak, 64L << 10) << "KiB beyond the comment's";
    expect_errors(
        scan_errors(*doc),
        {{".codex/config.toml", "the file takes more memory to read than the limit of 64 MiB"}});
  }
}

// One cloned repository of 16 sub-projects, each with a .codex/config.toml
// of 14 MB or (every fourth) one just within the parse limit: one scan
// takes no more than its workers' parses, each within its limit beside its
// text. A suite of its own: it takes a while in a sanitizer build.
TEST(ScanJsonLargeConfigs, StayWithinTheWorkersMemory) {
  Machine m;
  const fs::path repo = project_in_code_root(m, "repo");
  // 131,000 lines `aN.b = "<100 z>"`: 14 MB and more values than a parse
  // may hold. 30,000 lines of 250: 7.9 MB, read.
  const auto read_whole = [](int n) { return n % 4 == 1; };
  std::string dense;
  for (int n = 0; n < 131'000; ++n)
    dense += "a" + std::to_string(n) + ".b = \"" + std::string(100, 'z') + "\"\n";
  std::string within;
  for (int n = 0; n < 30'000; ++n)
    within += "a" + std::to_string(n) + ".b = \"" + std::string(250, 'z') + "\"\n";
  for (int n = 0; n < 16; ++n) {
    const fs::path sub = repo / ("sub" + std::to_string(n));
    write_file(sub / "AGENTS.md", "Devices: Pi\n");
    write_file(sub / ".codex/config.toml", read_whole(n) ? within : dense);
  }

  // The sanitizers' quarantine keeps freed memory for a while (256 MiB of
  // it); the bound is the program's, so it keeps none.
  m.env["ASAN_OPTIONS"] = "quarantine_size_mb=0";
  struct rusage usage {};
  Outcome o = m.run({"--scan-json"}, {}, &usage);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_LT(usage.ru_maxrss, 768L << 10) << "peak KiB";
  auto doc = json::parse(o.out);
  ASSERT_TRUE(doc.ok()) << doc.error().to_string();
  const std::map<std::string, std::string> refused = scan_errors_by_file(*doc);
  for (int n = 0; n < 16; ++n) {
    const fs::path sub = repo / ("sub" + std::to_string(n));
    EXPECT_TRUE(reports_project(*doc, sub)) << sub;
    const auto found = refused.find((sub / ".codex/config.toml").string());
    if (read_whole(n)) {
      EXPECT_EQ(found, refused.end()) << found->second;
    } else if (found == refused.end()) {
      ADD_FAILURE() << sub << " is not refused: " << ::testing::PrintToString(refused);
    } else {
      EXPECT_NE(found->second.find("the file takes more memory to read than the limit of 64 MiB"),
                std::string::npos)
          << found->second;
    }
  }
}

// The agents' settings and config files of 240 MiB, one a single string
// (with escapes in settings.json), ~/.claude.json a single key the scan
// does not keep: each is refused with its error, and the scan stays small.
// The findings of a report by id.
std::map<std::string, const json::Value*> findings_by_id(const json::Value& report) {
  std::map<std::string, const json::Value*> out;
  for (const json::Value& f : report.find("findings")->items()) out[f.find("id")->text()] = &f;
  return out;
}

// Sparse files beside a skill (nothing on disk): one far past the size of a
// file read whole, six of 3 MiB that together pass what a project may read.
// The scan reads the project's fixed budget of file content once, and both
// findings over the skills folder say which file entered by its size.
TEST(ScanJsonHostileFiles, ASkillsFolderPastTheProjectsBudgetIsFollowedInPart) {
  Machine m;
  const fs::path app = project_in_code_root(m, "app");
  const fs::path skills = app / ".claude/skills";
  write_file(skills / "s/SKILL.md", "---\ndescription: d\n---\n");
  auto sparse = [](const fs::path& file, off_t size) {
    write_file(file, "");
    ASSERT_EQ(::truncate(file.c_str(), size), 0);
  };
  for (int n = 0; n < 6; ++n) sparse(skills / ("s/big" + std::to_string(n)), off_t{3} << 20);
  sparse(skills / "s/huge", off_t{256} << 20);
  Outcome o = m.run({"--scan-json"});
  ASSERT_EQ(o.status, 0) << o.err;
  auto doc = json::parse(o.out);
  ASSERT_TRUE(doc.ok()) << doc.error().to_string();
  const auto findings = findings_by_id(*doc);
  const std::string notes[] = {
      (skills / "s/huge").string() +
          " is larger than the 4 MiB Velorin reads of one file: it notices a change of this file "
          "only by its size and time of change.",
      (skills / "s/big5").string() +
          " lies past the 16 MiB of file content Velorin reads here in one scan",
  };
  for (const char* id :
       {"project:app|projectSkills|.claude/skills", "project:app|blindSpot|.claude/skills"}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(findings.contains(id)) << o.out.substr(0, 4096);
    for (const std::string& note : notes) {
      EXPECT_NE(findings.at(id)->find("detail")->text().find(note), std::string::npos)
          << findings.at(id)->find("detail")->text();
    }
    EXPECT_EQ(findings.at(id)->find("hash")->text().size(), 64u);
  }
}

// One project whose skills folder holds 16 links to one skill whose
// SKILL.md is 16 MiB of line feeds after its front matter: each skill shows
// the description, and the scan reads the file's first bytes once instead
// of splitting the whole file into lines for every link.
TEST(ScanJsonHostileFiles, LinksToAHugeSkillFileCostItsFrontMatterOnce) {
  Machine m;
  m.env["ASAN_OPTIONS"] = "quarantine_size_mb=0";
  const fs::path app = project_in_code_root(m, "app");
  const fs::path skill = m.dir / "skill";
  write_repeated(skill / "SKILL.md", "---\ndescription: Reviews code\n---\n", "\n",
                 (16u << 20) - 64, "");
  for (int n = 0; n < 16; ++n) {
    fs::create_directories(app / ".claude/skills");
    fs::create_directory_symlink(skill, app / (".claude/skills/s" + std::to_string(n)));
  }
  struct rusage usage {};
  Outcome o = m.run({"--scan-json"}, {}, &usage);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_LT(usage.ru_maxrss, 256L << 10) << "peak KiB";
  auto doc = json::parse(o.out);
  ASSERT_TRUE(doc.ok()) << doc.error().to_string();
  std::size_t described = 0;
  for (const json::Value& p : doc->find("projects")->items()) {
    for (const json::Value& item : p.find("items")->items()) {
      const json::Value* description = item.find("description");
      if (item.find("kind")->text() == "skill" && description && !description->is_null() &&
          description->text() == "Reviews code") {
        ++described;
      }
    }
  }
  EXPECT_EQ(described, 16u) << o.out.substr(0, 4096);
}

// Two projects whose 7 instruction files are links to one file of 16 MiB of
// line feeds after a devices line: the files are read line by line, none
// held whole, and what the checks need of them is still found.
TEST(ScanJsonHostileFiles, InstructionFilesLinkedToAHugeFileAreReadAsTheyStream) {
  Machine m;
  m.env["ASAN_OPTIONS"] = "quarantine_size_mb=0";
  const fs::path code = project_in_code_root(m, "app").parent_path();
  fs::remove_all(code);
  const fs::path text = m.dir / "instructions.md";
  write_repeated(text, "Devices: Pi\n", "\n", (16u << 20) - 64, "@AGENTS.md\n");
  for (const char* project : {"a", "b"}) {
    for (const char* name : {"AGENTS.md", "AGENTS.override.md", "CLAUDE.md", ".claude/CLAUDE.md",
                             "CLAUDE.local.md", ".omp/AGENTS.md", ".omp/RULES.md"}) {
      const fs::path link = code / project / name;
      fs::create_directories(link.parent_path());
      fs::create_symlink(text, link);
    }
  }
  struct rusage usage {};
  Outcome o = m.run({"--scan-json"}, {}, &usage);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_LT(usage.ru_maxrss, 256L << 10) << "peak KiB";
  auto doc = json::parse(o.out);
  ASSERT_TRUE(doc.ok()) << doc.error().to_string();
  const json::Value* projects = doc->find("projects");
  ASSERT_EQ(projects->items().size(), 2u) << o.out.substr(0, 4096);
  for (const json::Value& p : projects->items()) {
    EXPECT_EQ(p.find("devices")->text(), "Pi");
  }
  const auto findings = findings_by_id(*doc);
  for (const char* id :
       {"project:a|claudeShadowsAgents|AGENTS.md", "project:b|claudeShadowsAgents|AGENTS.md"}) {
    ASSERT_TRUE(findings.contains(id)) << id;
    // The import on the last line is found: Claude Code sees the rules.
    EXPECT_NE(findings.at(id)->find("title")->text().find("imports AGENTS.md"), std::string::npos)
        << findings.at(id)->find("title")->text();
  }
}

// A project's 3.4 MB CLAUDE.md, validated while it is the only project,
// stays validated when 200 more projects come and when they go again: what
// a finding's fingerprint reads depends on its own project's files alone.
TEST(ScanJsonFingerprints, AValidatedFindingStaysValidatedWhenOtherProjectsComeAndGo) {
  Machine m;
  const fs::path app = project_in_code_root(m, "app");
  std::string text;
  while (text.size() < 3'400'000) text += "Keep every change small and tested.\n";
  write_file(app / "CLAUDE.md", text);
  const std::string id = "project:app|projectInstructions|CLAUDE.md";
  auto review = [&](std::string* hash) {
    Outcome o = m.run({"--scan-json"});
    EXPECT_EQ(o.status, 0) << o.err;
    auto doc = json::parse(o.out);
    if (!doc.ok()) return std::string("no report: ") + doc.error().to_string();
    const auto findings = findings_by_id(*doc);
    if (!findings.contains(id)) return std::string("no finding");
    if (hash) *hash = findings.at(id)->find("hash")->text();
    return findings.at(id)->find("review")->text();
  };
  std::string hash;
  ASSERT_EQ(review(&hash), "unreviewed");
  write_file(m.config() / "validations.json",
             "{\"" + id + "\": {\"hash\": \"" + hash +
                 "\", \"validatedAt\": \"2026-01-01T00:00:00Z\", \"note\": null}}");
  EXPECT_EQ(review(nullptr), "validated");
  for (int n = 0; n < 200; ++n) {
    write_file(app.parent_path() / ("other" + std::to_string(n)) / "AGENTS.md", "Devices: Pi\n");
  }
  EXPECT_EQ(review(nullptr), "validated") << "with 200 more projects";
  for (int n = 0; n < 200; ++n) fs::remove_all(app.parent_path() / ("other" + std::to_string(n)));
  EXPECT_EQ(review(nullptr), "validated") << "once they are gone";
}

// A chain of nested folders inside a skill, as deep as a path may go with
// one-letter names, costs memory with its depth only linearly: the scan
// takes little more than over the same skill without it.
TEST(ScanJsonHostileFiles, ADeepSkillCostsLittleMemory) {
  auto peak_kib = [](std::size_t levels) {
    Machine m;
    // What the sanitizer keeps of freed memory is no part of the scan's.
    m.env["ASAN_OPTIONS"] = "quarantine_size_mb=0";
    const fs::path skill = project_in_code_root(m, "app") / ".claude/skills/s";
    write_file(skill / "SKILL.md", "---\ndescription: d\n---\n");
    // Made one folder at a time from the last one's descriptor.
    int fd = ::open(skill.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (std::size_t n = 0; n < levels && fd >= 0; ++n) {
      EXPECT_EQ(::mkdirat(fd, "d", 0755), 0);
      const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(fd);
      fd = next;
    }
    EXPECT_GE(fd, 0);
    if (fd >= 0) ::close(fd);
    struct rusage usage {};
    Outcome o = m.run({"--scan-json"}, {}, &usage);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out.find("scanError"), std::string::npos) << levels;
    return usage.ru_maxrss;
  };
  const long flat = peak_kib(0);
  const long deep = peak_kib(1900);
  EXPECT_LT(deep - flat, 16L << 10) << "KiB more for 1,900 levels";
}

TEST(ScanJsonHostileFiles, HugeAgentFilesAreRefusedWithTheirErrors) {
  Machine m;
  constexpr std::size_t kSize = std::size_t{240} << 20;
  const fs::path home = m.dir / "home";
  write_file(m.config() / "settings.json", "{\"velorinCode\": true}");
  write_repeated(home / ".codex/config.toml", "k = \"", "z", kSize, "\"\n");
  write_repeated(home / ".claude/settings.json", "{\"k\": \"", "\\n", kSize / 2, "\"}");
  write_repeated(home / ".claude.json", "{\"", "k", kSize, "\": 1}");

  m.env["ASAN_OPTIONS"] = "quarantine_size_mb=0";
  struct rusage usage {};
  Outcome o = m.run({"--scan-json"}, {}, &usage);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_LT(usage.ru_maxrss, 512L << 10) << "peak KiB";
  auto doc = json::parse(o.out);
  ASSERT_TRUE(doc.ok()) << doc.error().to_string();
  expect_errors(scan_errors(*doc),
                {
                    {".codex/config.toml", "the file is larger than the limit of 16 MiB"},
                    {".claude/settings.json", "the file is larger than the limit of 16 MiB"},
                    {".claude.json", "the file is larger than the limit of 128 MiB"},
                });
}

TEST(ScanJson, AnInvalidSettingsFileBecomesPartOfTheReport) {
  Machine m;
  write_file(m.config() / "settings.json", "{ nope");
  Outcome o = m.run({"--scan-json"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find((m.config() / "settings.json").string()), std::string::npos);
  EXPECT_EQ(read_file(m.config() / "settings.json"), "{ nope");
}

// An unusable validations file (broken JSON, a bare "{", a named pipe)
// is a scan error beside the whole report, in English whatever the
// language asks for, and the file stays as it was.
TEST(ScanJson, AnUnusableValidationsFileIsAFindingBesideTheReport) {
  struct Case {
    const char* what;
    const char* content;  // none: a named pipe
    const char* language;
    std::string error;  // the start of the finding's error text, after the path
  };
  const Case cases[] = {
      {"broken, English", "{\n  \"a\": {\n    oops\n}\n", "\"en\"",
       " is not valid (the problem is on line 3)"},
      {"broken, Spanish", "{\n  \"a\": {\n    oops\n}\n", "\"es\"",
       " is not valid (the problem is on line 3)"},
      {"broken, system", "{\n  \"a\": {\n    oops\n}\n", "\"system\"",
       " is not valid (the problem is on line 3)"},
      {"an open brace", "{", "\"en\"", " is not valid (the problem is on line 1)"},
      {"a named pipe", nullptr, "\"en\"", ": "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m;
    m.env["LANG"] = "es_ES.UTF-8";
    write_file(m.config() / "settings.json", std::string("{\"language\": ") + c.language + "}");
    const fs::path validations = m.config() / "validations.json";
    if (c.content) {
      write_file(validations, c.content);
    } else {
      ASSERT_EQ(::mkfifo(validations.c_str(), 0600), 0);
    }
    Outcome o = m.run({"--scan-json"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    auto doc = json::parse(o.out);
    ASSERT_TRUE(doc.ok()) << doc.error().to_string();
    EXPECT_NE(doc->find("hosts"), nullptr);
    const auto errors = scan_errors(*doc);
    const auto found = errors.find("global|scanError|validations");
    ASSERT_NE(found, errors.end()) << ::testing::PrintToString(errors);
    const std::string named = (c.content ? "" : "cannot read ") + validations.string() + c.error;
    EXPECT_NE(found->second.find("Error: " + named), std::string::npos) << found->second;
    if (c.content) {
      EXPECT_EQ(read_file(validations), c.content);
    } else {
      EXPECT_TRUE(fs::is_fifo(validations));
    }
  }
}

TEST(ScanJson, ListsForeignToolsAndWithholdsTheirLeftoverFindings) {
  Machine m;
  write_file(m.config() / "settings.json", "{\"velorinCode\": true}");
  const fs::path home = m.dir / "home";
  write_file(home / ".windsurf/x-y/rules.md", "b");
  write_file(home / ".windsurf/x/rules.md", "a");
  fs::create_directory_symlink(home / ".windsurf", home / ".windsurf/x/loop");
  fs::create_directories(home / ".foo/deep/down/hooks");
  fs::create_directory_symlink("..", home / ".foo/deep/up");
  write_file(home / ".config/opencode/AGENTS.md", "c");
  write_file(home / ".bar/notes.txt", "nothing for an agent");
  fs::create_directories(home / ".loopy");
  fs::create_symlink("b", home / ".loopy/a");
  fs::create_symlink("a", home / ".loopy/b");
  fs::create_directory_symlink(".", home / ".loopy/self");

  Outcome o = m.run({"--scan-json"});
  ASSERT_EQ(o.status, 0) << o.err;
  auto doc = json::parse(o.out);
  ASSERT_TRUE(doc.ok()) << o.out;
  const json::Value* tools = doc->find("foreignTools");
  ASSERT_NE(tools, nullptr);

  struct Expected {
    std::string id;
    std::string name;
    std::vector<std::string> files;
  };
  const std::vector<Expected> expected = {
      {".windsurf", "Windsurf", {".windsurf/x/rules.md", ".windsurf/x-y/rules.md"}},
      {".config/opencode", "OpenCode", {".config/opencode/AGENTS.md"}},
      {".foo", "foo", {".foo/deep/down/hooks"}},
  };
  ASSERT_EQ(tools->items().size(), expected.size()) << o.out;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const json::Value& tool = tools->items()[i];
    EXPECT_EQ(tool.find("id")->text(), expected[i].id);
    EXPECT_EQ(tool.find("name")->text(), expected[i].name);
    EXPECT_EQ(tool.find("path")->text(), (home / expected[i].id).string());
    std::vector<std::string> files;
    for (const auto& file : tool.find("harnessFiles")->items()) files.push_back(file.text());
    std::vector<std::string> wanted;
    for (const auto& rel : expected[i].files) wanted.push_back((home / rel).string());
    EXPECT_EQ(files, wanted) << expected[i].id;
    const std::string modified = tool.find("lastModified")->text();
    EXPECT_EQ(modified.size(), 20u);
    EXPECT_EQ(modified.back(), 'Z');
    EXPECT_TRUE(tool.find("findingIds")->items().empty()) << expected[i].id;
  }
  for (const auto& finding : doc->find("findings")->items()) {
    EXPECT_NE(finding.find("category")->text(), "retiredTool") << finding.find("id")->text();
  }
}

// The harness stage's findings of a report as (id, title) pairs, in order
// (the other stages' findings are left out).
std::vector<std::pair<std::string, std::string>> finding_ids(const std::string& report) {
  std::vector<std::pair<std::string, std::string>> out;
  auto doc = json::parse(report);
  EXPECT_TRUE(doc.ok()) << report;
  if (!doc.ok()) return out;
  for (const auto& f : doc->find("findings")->items()) {
    const std::string& id = f.find("id")->text();
    if (!id.starts_with("global|velorin") && !id.starts_with("global|harnessFormat|") &&
        id != "global|scanError|velorin-sync") {
      continue;
    }
    out.emplace_back(id, f.find("title")->text());
  }
  return out;
}

TEST(ScanJson, TheHarnessStageReportsDriftFormatAndMissingFolders) {
  Machine m;
  const fs::path home = fs::canonical(m.dir / "home");
  const fs::path h = home / "h";
  ASSERT_TRUE(create_harness_folder(h).ok());
  write_file(m.config() / "settings.json", R"({"velorinCode":true,"harnessPath":"~/h"})");

  // A template folder and no agent files: the drift in the pass's order.
  Outcome o = m.run({"--scan-json"});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string skills = (h / "skills").string();
  auto link = [&](const std::string& folder, const std::string& name) {
    return "global|velorinDrift|missing link " + (home / folder / name).string() + " -> " + skills +
           "/" + name;
  };
  std::vector<std::string> ids;
  for (const auto& [id, title] : finding_ids(o.out)) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<std::string>{
                     link(".agents/skills", "migrate-to-velorin"),
                     link(".agents/skills", "using-velorin"),
                     "global|velorinDrift|Velorin instructions differ in " +
                         (home / ".claude/CLAUDE.md").string(),
                     link(".claude/skills", "migrate-to-velorin"),
                     link(".claude/skills", "using-velorin"),
                     "global|velorinDrift|Velorin instructions differ in " +
                         (home / ".omp/agent/AGENTS.md").string(),
                     "global|velorinDrift|Velorin instructions differ in " +
                         (home / ".codex/AGENTS.md").string(),
                     "global|velorinDrift|Codex managed settings differ in " +
                         (home / ".codex/config.toml").string(),
                 }));
  EXPECT_FALSE(fs::exists(home / ".claude")) << "the report mode wires nothing";

  // A format problem: a harnessFormat finding with its texts.
  write_file(h / "velorin.toml", "format = 2\n");
  o = m.run({"--scan-json"});
  ASSERT_EQ(o.status, 0) << o.err;
  auto found = finding_ids(o.out);
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found[0], (std::pair<std::string, std::string>{
                          "global|harnessFormat|velorin.toml",
                          "The harness folder departs from its format: velorin.toml"}));

  // A malformed managed block: the sync error and no drift.
  write_file(h / "velorin.toml", "format = 1\n");
  write_file(home / ".claude" / "CLAUDE.md", std::string(kManagedEndMarker) + "\n");
  o = m.run({"--scan-json"});
  ASSERT_EQ(o.status, 0) << o.err;
  found = finding_ids(o.out);
  ASSERT_EQ(found.size(), 1u) << o.out;
  EXPECT_EQ(found[0].first, "global|scanError|velorin-sync");

  // A missing folder: only the missing finding.
  fs::remove_all(h);
  o = m.run({"--scan-json"});
  ASSERT_EQ(o.status, 0) << o.err;
  found = finding_ids(o.out);
  ASSERT_EQ(found.size(), 1u) << o.out;
  EXPECT_EQ(found[0], (std::pair<std::string, std::string>{
                          "global|velorinMissing|h", "The harness folder is not on this machine"}));
}

fs::path give_slow_login_shell(Machine& m);

// The ways a headless scan is ended from outside. A kill, which nothing can
// take, leaves the children to the kernel's parent-death signal and to the
// child keeper.
constexpr std::pair<int, const char*> kScanEnds[] = {{SIGINT, "an interrupt"},
                                                     {SIGTERM, "a termination"},
                                                     {SIGHUP, "a hang-up"},
                                                     {SIGQUIT, "a quit from the keyboard"},
                                                     {SIGKILL, "a kill"}};

// What a fixture leaves blocked under a scan: `prepare` makes it, `blocked`
// tells when the scan's children wait there for good, `left` lists those of
// them (and of their own children) that still run.
struct BlockedChildren {
  std::function<void(Machine&)> prepare;
  std::function<bool(Machine&)> blocked;
  std::function<std::vector<pid_t>(Machine&)> left;
};

// However `--scan-json` is ended while its children are blocked, its status
// tells the signal and none of them outlives it.
void expect_no_child_outlives_the_scan(const BlockedChildren& children) {
  for (const auto& [signal, what] : kScanEnds) {
    SCOPED_TRACE(what);
    Machine m;
    children.prepare(m);
    Machine::Started scan = m.start({"--scan-json"});
    ASSERT_TRUE(testing::eventually([&] { return children.blocked(m); }, std::chrono::seconds(60)))
        << read_file(m.dir / "stderr");
    kill(scan.pid, signal);
    Outcome o = m.finish(scan, std::chrono::seconds(60));
    EXPECT_EQ(o.status, 128 + signal) << o.err;
    EXPECT_TRUE(
        testing::eventually([&] { return children.left(m).empty(); }, std::chrono::seconds(10)));
    // A process left behind is this test's: it goes before the folder does.
    for (const pid_t pid : children.left(m)) (void)kill(pid, SIGKILL);
  }
}

// The processes working in the fixture's folder.
std::vector<pid_t> working_in_machine(Machine& m) {
  return testing::processes_working_in(m.dir.path());
}

// The scan's gits lead process groups of their own, which a signal typed in
// the terminal does not reach. One blocked for good on a FIFO that someone
// made of the harness repository's exclude file ends with the scan.
TEST(ScanJson, AnExitSignalEndsTheGitsTheScanStarted) {
  expect_no_child_outlives_the_scan(BlockedChildren{
      [](Machine& m) {
        const fs::path h = fs::canonical(m.dir / "home") / "h";
        ASSERT_TRUE(create_harness_folder(h).ok());
        auto init = run_with_timeout("git", {"init", "-q", h.string()}, std::nullopt,
                                     {{"PATH", m.env["PATH"]}}, std::chrono::seconds(60));
        ASSERT_TRUE(init.ok() && init->code == 0);
        const fs::path exclude = h / ".git" / "info" / "exclude";
        fs::remove(exclude);
        testing::make_fifo(exclude);
        write_file(m.config() / "settings.json", R"({"velorinCode":true,"harnessPath":"~/h"})");
      },
      // The status run opens the FIFO and waits there for a writer that
      // never comes, until its budget is spent.
      [](Machine& m) { return !testing::status_gits_in(m.dir.path()).empty(); },
      working_in_machine});
}

// git's own children: the git that a scan's `git status` starts in a
// submodule, blocked there, ends with the scan too.
TEST(ScanJson, AnExitSignalEndsTheGitsThatGitStarted) {
  expect_no_child_outlives_the_scan(BlockedChildren{
      [](Machine& m) {
        const fs::path projects = fs::canonical(m.dir.path()) / "projects";
        testing::make_blocking_submodule_repos(projects, 1);
        write_file(
            m.config() / "settings.json",
            "{\"velorinCode\":true,\"roots\":[" + json::encode_compact(projects.string()) + "]}");
      },
      [](Machine& m) { return !testing::status_gits_of_gits_in(m.dir / "projects").empty(); },
      working_in_machine});
}

// Agents' tools that never answer their version check, each leaving a
// helper of its own: neither the tools nor their helpers outlive the scan.
TEST(ScanJson, AnExitSignalEndsTheAgentsChecks) {
  const auto record = [](Machine& m) { return m.dir / "tool-runs"; };
  expect_no_child_outlives_the_scan(BlockedChildren{
      [&](Machine& m) {
        for (const char* tool : {"claude", "codex", "omp"}) {
          testing::install_fake_tool(m.dir / "bin", tool);
        }
        write_file(m.dir / "scenario", "when * ...\nspawn-sleeper 600\nwait-forever\n");
        for (const auto& [name, value] : testing::fake_agent_env(m.dir / "scenario", record(m))) {
          m.env[name] = value;
        }
      },
      [&](Machine& m) {
        const auto runs = testing::read_fake_runs(record(m));
        return runs.size() >= 3 && std::all_of(runs.begin(), runs.end(), [](const auto& run) {
                 return run.sleepers.size() == 1;
               });
      },
      [&](Machine& m) {
        std::vector<pid_t> running;
        for (const auto& run : testing::read_fake_runs(record(m))) {
          if (testing::process_runs(run.pid)) running.push_back(run.pid);
          for (const pid_t sleeper : run.sleepers) {
            if (testing::process_runs(sleeper)) running.push_back(sleeper);
          }
        }
        return running;
      }});
}

// A login shell whose profile takes its time, asked for the tools' PATH:
// neither it nor what its profile started outlives the scan.
TEST(ScanJson, AnExitSignalEndsTheLoginShell) {
  expect_no_child_outlives_the_scan(
      BlockedChildren{[](Machine& m) { (void)give_slow_login_shell(m); },
                      [](Machine& m) { return recorded_pids(m.dir / "shell-pids").size() == 2; },
                      [](Machine& m) {
                        std::vector<pid_t> running;
                        for (const pid_t pid : recorded_pids(m.dir / "shell-pids")) {
                          if (testing::process_runs(pid)) running.push_back(pid);
                        }
                        return running;
                      }});
}

// What a desktop start without a display says, and nothing else: the
// program's own line, not GTK's, nor a sanitizer's report.
const std::string kNoDisplay =
    "cannot start Velorin: no display is set (neither WAYLAND_DISPLAY nor DISPLAY)\n";

TEST(StartModes, AnArgumentThatIsNoOptionIsRefusedWithTheUsage) {
  // Each would once have opened the window (or, beside "--scan-json", been
  // ignored): a flag only counts when a whole argument equals it.
  const std::vector<std::vector<std::string>> starts = {
      {"--Scan-json"},      {"--scan-json=1"},
      {"--scan-jsonx"},     {"-scan-json"},
      {"--CLEANUP"},        {"--cleanup=yes"},
      {" --scan-json"},     {"--scan_json"},
      {"--bogus"},          {"--version"},
      {"report.json"},      {"--scan-json", "--bogus"},
      {"--cleanup", "-x"},  {"--hidden", "--hiden"},
      {"--help", "--nope"}, {""},
  };
  for (const auto& start : starts) {
    SCOPED_TRACE(::testing::PrintToString(start));
    Machine m;
    Outcome o = m.run(start);
    const std::string& refused =
        *std::find_if(start.begin(), start.end(), [](const std::string& a) {
          return a != "--scan-json" && a != "--cleanup" && a != "--hidden" && a != "--help";
        });
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err,
              "velorin: unknown argument \"" + refused + "\"\n" + std::string(start_usage()));
    EXPECT_FALSE(fs::exists(m.dir / "config")) << "nothing ran";
  }
}

TEST(StartModes, AutomationIsAnOptionOnlyOfABuildThatTakesIt) {
  struct Case {
    std::vector<std::string> args;
    bool accepted;
    StartMode mode;
    bool automation;
  };
  const std::vector<Case> cases = {
      {{"velorin", "--automation"}, true, StartMode::Desktop, true},
      {{"velorin", "--hidden", "--automation"}, true, StartMode::Desktop, true},
      {{"velorin", "--hidden"}, true, StartMode::Desktop, false},
      {{"velorin", "--automation"}, false, StartMode::Refused, false},
      {{"velorin", "--scan-json", "--automation"}, false, StartMode::Refused, false},
      {{"velorin", "--Automation"}, true, StartMode::Refused, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + (c.accepted ? " accepted" : " refused"));
    const StartOptions options = read_start_options(c.args, c.accepted);
    EXPECT_EQ(options.mode, c.mode);
    EXPECT_EQ(options.automation, c.automation);
    if (c.mode == StartMode::Refused) {
      EXPECT_EQ(options.refused, c.args.back());
    }
  }
}

TEST(StartModes, HelpPrintsTheUsageOnStandardOutput) {
  for (const std::vector<std::string>& start : std::vector<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"--scan-json", "--help"}, {"--cleanup", "-h"}}) {
    SCOPED_TRACE(start[0]);
    Machine m;
    write_file(m.config() / "settings.json", "{}");
    Outcome o = m.run(start);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, start_usage());
    EXPECT_EQ(o.err, "");
    EXPECT_TRUE(fs::exists(m.config())) << "no clean-up ran";
  }
  for (std::string_view mode :
       {"--scan-json", "--cleanup", "--hidden", "--production", "--automation"}) {
    EXPECT_NE(start_usage().find(mode), std::string_view::npos) << mode;
  }
  Machine m;
  EXPECT_EQ(m.run({"--help"}, "/dev/full").status, 1) << "a usage that never arrived";
}

TEST(StartModes, ProductionAloneStartsTheDesktop) {
  // No display here, so the desktop start ends with its error.
  Machine m;
  Outcome o = m.run({"--production"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, kNoDisplay);
}

// The headless modes never map the desktop's libraries, which only the
// desktop start loads, through the module beside the program. The dynamic
// loader's record of every file it opens (LD_DEBUG=files) shows which.
TEST(StartModes, OnlyTheDesktopStartLoadsTheDesktopLibraries) {
  struct Case {
    std::vector<std::string> args;
    bool desktop;
  };
  const std::vector<Case> cases = {
      {{"--scan-json"}, false},
      {{"--cleanup"}, false},
      {{"--scan-json", "--production"}, false},
      // No display here: the desktop start loads its module, then fails.
      {{"--hidden"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Machine m;
    if (c.args.size() > 1) fs::create_directories(m.dir / "config" / VELORIN_RELEASE_IDENTIFIER);
    m.env["LD_DEBUG"] = "files";
    Outcome o = m.run(c.args);
    EXPECT_EQ(o.status, c.desktop ? 1 : 0) << o.err;
    EXPECT_EQ(o.err.find("Sanitizer"), std::string::npos) << o.err;
    // The login shell's loader may write its own records after the line.
    if (c.desktop) {
      EXPECT_NE(o.err.find(kNoDisplay), std::string::npos) << o.err;
    }
    ASSERT_NE(o.err.find("libc.so"), std::string::npos) << "no loader record";
    for (std::string_view library : {"velorin-desktop.so", "libgtk-3.so", "libwebkit2gtk"}) {
      EXPECT_EQ(o.err.find(library) != std::string::npos, c.desktop) << library;
    }
  }
}

// The program runs only the desktop module of its own build; beside a
// module of another build, the desktop start says so in one line and runs
// nothing of it.
TEST(StartModes, TheDesktopStartRefusesAModuleOfAnotherBuild) {
  Machine m;
  const fs::path folder = m.dir / "installed";
  fs::create_directories(folder);
  fs::copy_file(m.binary, folder / "velorin");
  fs::copy_file(VELORIN_OTHER_BUILD_DESKTOP, folder / "velorin-desktop.so");
  m.binary = (folder / "velorin").string();
  Outcome o = m.run({"--hidden"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_TRUE(o.err.starts_with(
      "cannot start the desktop part of Velorin: " + (folder / "velorin-desktop.so").string() +
      " comes from another build than this program (" + VELORIN_BUILD_VERSION "+"))
      << o.err;
  EXPECT_TRUE(o.err.ends_with("); install Velorin again\n")) << o.err;
  EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
}

// A machine whose XDG folders lie inside the home folder, with a harness
// folder wired into the agents and the program's own data in place.
struct WiredMachine : Machine {
  fs::path home() const { return dir / "home"; }
  fs::path config() const { return home() / ".config" / kConfigName; }

  WiredMachine() {
    env["XDG_CONFIG_HOME"] = (home() / ".config").string();
    env["XDG_DATA_HOME"] = (home() / ".local/share").string();
    env["XDG_CACHE_HOME"] = (home() / ".cache").string();
    write_file(config() / "settings.json",
               "{\"velorinCode\": true, \"harnessPath\": \"~/harness\"}");
    write_file(home() / ".local/share" / kConfigName / "sessions/sessions.json", "{}");
    write_file(home() / ".claude/CLAUDE.md", "my notes\n");
    write_file(home() / ".codex/config.toml", "model = \"mine\"\n");
    EXPECT_TRUE(create_harness_folder(home() / "harness").ok());
    const std::vector<fs::path> codex{home() / ".codex"};
    EXPECT_TRUE(wire_harness(home() / "harness", home(), codex, true).ok());
  }
};

TEST(Cleanup, TakesTheWiringAndTheDataBackThenHasNothingToDo) {
  WiredMachine m;
  const fs::path home = m.home();
  Outcome o = m.run({"--cleanup", "--hidden"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out,
            "Removed Velorin's blocks and links from your agents.\n"
            "Removed the settings Velorin merged into " +
                (home / ".codex/config.toml").string() +
                ".\n"
                "Deleted " +
                m.config().string() +
                ".\n"
                "Deleted " +
                (home / ".local/share" / kConfigName).string() + ".\n");
  EXPECT_EQ(read_file(home / ".claude/CLAUDE.md"), "my notes\n");
  EXPECT_EQ(read_file(home / ".codex/config.toml"), "model = \"mine\"\n");
  EXPECT_FALSE(fs::exists(fs::symlink_status(home / ".claude/skills/using-velorin")));
  EXPECT_TRUE(fs::exists(home / "harness/velorin.toml")) << "the harness folder stays";
  EXPECT_FALSE(fs::exists(m.config()));

  Outcome again = m.run({"--cleanup"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(again.err, "");
}

// A Codex home a pass reached through CODEX_HOME is cleaned by a
// --cleanup run without it, and the user's own value there comes back.
TEST(Cleanup, ReachesACodexHomeTheWiringReachedFromAnotherEnvironment) {
  WiredMachine m;
  const fs::path alt = m.home() / "alt";
  write_file(alt / "config.toml", "personality = \"none\"  # mine\n");
  write_file(alt / "AGENTS.md", "alt notes\n");
  const fs::path record = m.config() / "wiring-created.json";
  const std::vector<fs::path> homes{m.home() / ".codex", alt};
  ASSERT_TRUE(note_wired_codex_homes(record, homes).ok());
  ASSERT_TRUE(wire_harness(m.home() / "harness", m.home(), homes, true, record).ok());
  ASSERT_NE(read_file(alt / "AGENTS.md"), "alt notes\n");
  ASSERT_EQ(m.env.count("CODEX_HOME"), 0u);
  Outcome o = m.run({"--cleanup"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(
      o.out.find("Removed the settings Velorin merged into " + (alt / "config.toml").string()),
      std::string::npos)
      << o.out;
  EXPECT_EQ(read_file(alt / "AGENTS.md"), "alt notes\n");
  EXPECT_EQ(read_file(alt / "config.toml"), "personality = \"none\"  # mine\n");
}

TEST(Cleanup, AFailedStepGoesToStandardErrorAndTheOthersStillRun) {
  WiredMachine m;
  write_file(m.home() / ".codex/config.toml", "model = [unclosed\n");
  Outcome o = m.run({"--cleanup"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err.rfind("The existing Codex config is not valid TOML: ", 0), 0u) << o.err;
  EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 2) << o.err;
  EXPECT_NE(o.err.find("\nKept " + m.config().string()), std::string::npos) << o.err;
  EXPECT_EQ(o.out,
            "Removed Velorin's blocks and links from your agents.\n"
            "Deleted " +
                (m.home() / ".local/share" / kConfigName).string() + ".\n");
  EXPECT_EQ(read_file(m.home() / ".codex/config.toml"), "model = [unclosed\n");
}

// Every entry below `root` with what it is: a folder, a file with its
// bytes, a link with its target.
std::map<std::string, std::string> tree_of(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const fs::path rel = fs::relative(it->path(), root);
    if (it->is_symlink()) {
      tree[rel.string()] = "link " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      tree[rel.string()] = "folder";
    } else {
      tree[rel.string()] = "file " + read_file(it->path());
    }
  }
  return tree;
}

// A home as a new user has it: Claude Code set up, no Codex, no OMP, and
// the XDG folders inside it.
struct NewUserMachine : Machine {
  fs::path home() const { return dir / "home"; }
  fs::path config() const { return home() / ".config" / kConfigName; }
  std::string command = std::string(VELORIN_BINARY_DIR) + "/velorin-cmd";

  NewUserMachine() {
    env["XDG_CONFIG_HOME"] = (home() / ".config").string();
    env["XDG_DATA_HOME"] = (home() / ".local/share").string();
    env["XDG_CACHE_HOME"] = (home() / ".cache").string();
    write_file(home() / ".claude/CLAUDE.md", "my notes\n");
    write_file(home() / ".claude/settings.json", "{}\n");
    fs::create_directories(home() / ".local/share");
    fs::create_directories(home() / ".cache");
    fs::create_directories(home() / ".config");
  }

  Outcome create_harness() {
    std::swap(binary, command);
    Outcome o = run({"harness_create", R"({"path": "~/harness"})"});
    std::swap(binary, command);
    return o;
  }
};

TEST(Cleanup, GivesBackTheHomeAsItWasBeforeTheHarnessWasCreated) {
  for (const bool broken_settings : {false, true}) {
    SCOPED_TRACE(broken_settings ? "with a broken settings.json first" : "settings.json intact");
    NewUserMachine m;
    const auto before = tree_of(m.home());
    Outcome created = m.create_harness();
    ASSERT_EQ(created.status, 0) << created.out << created.err;
    const fs::path settings = m.config() / "settings.json";
    ASSERT_NE(read_file(m.home() / ".omp/agent/AGENTS.md"), "") << "the wiring made it";

    if (broken_settings) {
      const std::string intact = read_file(settings);
      write_file(settings, "{broken");
      const auto wired = tree_of(m.home());
      Outcome refused = m.run({"--cleanup"});
      EXPECT_EQ(refused.status, 1);
      EXPECT_EQ(refused.out, "");
      EXPECT_TRUE(refused.err.starts_with(settings.string() + " is not valid")) << refused.err;
      EXPECT_NE(refused.err.find("changed nothing"), std::string::npos) << refused.err;
      EXPECT_EQ(tree_of(m.home()), wired) << "the wiring and the settings folder stay";
      Outcome again = m.run({"--cleanup"});
      EXPECT_EQ(again.status, 1) << "still refused: the settings folder is still there";
      write_file(settings, intact);
    }

    Outcome o = m.run({"--cleanup"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_NE(o.out.find("Removed " + (m.home() / ".omp").string() +
                         ", which Velorin's wiring had made and nothing has filled since.\n"),
              std::string::npos)
        << o.out;
    auto after = tree_of(m.home());
    // The harness folder stays; everything else is as it was.
    std::erase_if(after, [](const auto& entry) { return entry.first.starts_with("harness"); });
    EXPECT_EQ(after, before);

    // The agents' folders are looked at with the harness code on.
    write_file(settings, R"({"velorinCode": true, "harnessPath": "~/harness"})");
    Outcome scan = m.run({"--scan-json"});
    ASSERT_EQ(scan.status, 0) << scan.err;
    for (std::string_view title :
         {"\"OMP is not set up on this machine\"", "\"Codex is not set up on this machine\""}) {
      EXPECT_NE(scan.out.find(title), std::string::npos) << title;
    }
  }
}

// What the user had before the wiring stays, even an empty file, and what
// the user filled since a file was wired in stays too.
TEST(Cleanup, KeepsWhatTheUserHadOrFilled) {
  NewUserMachine m;
  write_file(m.home() / ".codex/AGENTS.md", "");
  Outcome created = m.create_harness();
  ASSERT_EQ(created.status, 0) << created.out << created.err;
  write_file(m.home() / ".omp/agent/models.yml", "default: mine\n");

  Outcome o = m.run({"--cleanup"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(read_file(m.home() / ".codex/AGENTS.md"), "") << "the user's own empty file";
  EXPECT_EQ(read_file(m.home() / ".omp/agent/models.yml"), "default: mine\n");
  EXPECT_FALSE(fs::exists(m.home() / ".omp/agent/AGENTS.md")) << "made by the wiring, empty";
  EXPECT_FALSE(fs::exists(m.home() / ".codex/config.toml")) << "made by the wiring, empty";
  EXPECT_FALSE(fs::exists(m.home() / ".codex/agents")) << "made by the wiring, empty";
  EXPECT_TRUE(fs::exists(m.home() / ".codex")) << "it holds the user's file";
}

// A clean-up that meets wiring it cannot take back (a Codex config.toml
// that is no longer valid TOML) keeps the settings folder, which names the
// harness folder and what the wiring made: once the file is mended, a
// second clean-up finishes the job.
TEST(Cleanup, KeepsTheSettingsUntilTheWiringIsGone) {
  NewUserMachine m;
  const auto before = tree_of(m.home());
  Outcome created = m.create_harness();
  ASSERT_EQ(created.status, 0) << created.out << created.err;
  const fs::path config_toml = m.home() / ".codex/config.toml";
  const std::string merged = read_file(config_toml);
  ASSERT_NE(merged, "") << "the wiring merged its settings";
  write_file(config_toml, merged + "[unclosed\n");

  Outcome first = m.run({"--cleanup"});
  EXPECT_EQ(first.status, 1);
  EXPECT_NE(first.err.find("Kept " + m.config().string() + ", which tells where the wiring is"),
            std::string::npos)
      << first.err;
  EXPECT_TRUE(fs::exists(m.config() / "settings.json"));
  EXPECT_TRUE(fs::exists(m.config() / "wiring-created.json"));

  write_file(config_toml, merged);
  Outcome second = m.run({"--cleanup"});
  EXPECT_EQ(second.status, 0) << second.err;
  auto after = tree_of(m.home());
  std::erase_if(after, [](const auto& entry) { return entry.first.starts_with("harness"); });
  EXPECT_EQ(after, before);
}

// A session bus that takes the connection and never answers (a stuck bus, a
// session that is ending) holds neither start: each goes on past its bound
// and says so in one line.
TEST(StartModes, ASessionBusThatNeverAnswersHoldsNoStart) {
  SilentBus bus;
  ASSERT_FALSE(bus.address().empty());
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"--cleanup"},
       1,
       "Cannot reach the session bus (no answer within 3 s) to tell whether Velorin is running, "
       "so the clean-up changed nothing: a running Velorin would put its wiring back within "
       "seconds. Run the clean-up again once the session bus answers.\n"},
      // No display here: past the bus, the start ends with the display's line.
      {{"--hidden"},
       1,
       "cannot reach the session bus (no answer within 3 s); Velorin starts without it, as the "
       "only instance\n" +
           kNoDisplay},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Machine m;
    m.env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    // A bus that holds the start holds it for good: the bound only needs to
    // be far past the program's own on a loaded machine.
    Outcome o = m.finish(m.start(c.args), std::chrono::seconds(60));
    EXPECT_EQ(o.status, c.status) << "-1: still running after 60 s\n" << o.err;
    EXPECT_EQ(o.err, c.err);
  }
}

// A login shell whose profile takes its time: it records its own pid and
// that of what it starts, then waits. Returns the record's path.
fs::path give_slow_login_shell(Machine& m) {
  const fs::path record = m.dir / "shell-pids";
  const fs::path shell = m.dir / "slow-shell";
  write_file(shell, "#!/bin/sh\necho $$ >> '" + record.string() +
                        "'\n/bin/sleep 60 &\necho $! >> '" + record.string() + "'\nwait\n");
  fs::permissions(shell, fs::perms::owner_all);
  m.env["SHELL"] = shell.string();
  return record;
}

// Whether no process the login shell recorded runs within two seconds.
bool login_shell_gone(const fs::path& record) {
  return testing::eventually(
      [&] {
        for (pid_t pid : recorded_pids(record)) {
          if (testing::process_runs(pid)) return false;
        }
        return true;
      },
      std::chrono::seconds(2));
}

// A virtual display of its own (Xvfb), ended with the object or by `stop`.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb",       "-displayfd", fd.c_str(), "-screen", "0",
                          "800x600x24", "-nolisten",  "tcp",      nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // By its path: a test's own PATH holds only what the test links there.
    std::string program;
    try {
      program = testing::system_program("Xvfb").string();
    } catch (const std::exception&) {
    }
    if (program.empty() || posix_spawn(&pid_, program.c_str(), &actions, nullptr,
                                       const_cast<char**>(argv), environ) != 0) {
      pid_ = 0;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string number;
    char c;
    while (pid_ != 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  ~VirtualDisplay() { stop(); }
  const std::string& name() const { return name_; }
  void stop() {
    if (pid_ == 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
  std::string name_;
};

// `m` runs on `display` with `bus` as its session bus, as in a desktop
// session, but without an accessibility bus, which a private bus lacks.
void join_session(Machine& m, const VirtualDisplay& display, const PrivateBus& bus) {
  m.env["DISPLAY"] = display.name();
  m.env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
  m.env["NO_AT_BRIDGE"] = "1";
}

// Whether a desktop instance holds the single-instance name on `bus`
// within a minute of its start.
bool holds_the_name(const PrivateBus& bus) {
  return testing::eventually(
      [&] {
        testing::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address());
        return check_bus_name_owner(kConfigName).owner == BusNameOwner::Owned;
      },
      std::chrono::seconds(60));
}

// A start that ends before it runs, without a display or handing over to
// the running instance, leaves no login shell behind: the user's profile
// is only run for a start that runs.
TEST(SessionEnd, AStartThatEndsEarlyLeavesNoLoginShell) {
  {
    SCOPED_TRACE("no display");
    Machine m;
    const fs::path record = give_slow_login_shell(m);
    Outcome o = m.finish(m.start({"--hidden"}), std::chrono::seconds(60));
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_TRUE(login_shell_gone(record)) << read_file(record);
  }
  SCOPED_TRACE("handed over to the running instance");
  VirtualDisplay display;
  if (display.name().empty()) GTEST_SKIP() << "no Xvfb to run a display";
  PrivateBus bus;
  if (bus.address().empty()) GTEST_SKIP() << "no dbus-daemon to run a private session bus";
  Machine running;
  join_session(running, display, bus);
  Machine::Started first = running.start({"--hidden"});
  ASSERT_TRUE(holds_the_name(bus)) << read_file(running.dir / "stderr");

  // The second start has no display: it can only hand over.
  Machine second;
  second.env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
  const fs::path record = give_slow_login_shell(second);
  Outcome o = second.finish(second.start({"--hidden"}), std::chrono::seconds(60));
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(login_shell_gone(record)) << read_file(record);

  kill(first.pid, SIGTERM);
  EXPECT_EQ(running.finish(first, std::chrono::seconds(60)).status, 0);
}

// The ways the user's session ends under a running program, each with the
// program's exit status.
enum class UserSessionEnd { Display, Bus, HangUp, Termination, QuitKey, Kill };
struct SessionEndCase {
  const char* what;
  UserSessionEnd end;
  int status;
};
constexpr SessionEndCase kSessionEnds[] = {
    {"the display is lost", UserSessionEnd::Display, 1},
    {"the session bus closes", UserSessionEnd::Bus, 0},
    {"a hang-up", UserSessionEnd::HangUp, 0},
    {"a termination", UserSessionEnd::Termination, 0},
    {"a quit from the keyboard, taken as a termination", UserSessionEnd::QuitKey, 0},
    {"a kill", UserSessionEnd::Kill, 128 + SIGKILL},
};

void end_user_session(UserSessionEnd end, VirtualDisplay& display, PrivateBus& bus, pid_t program) {
  switch (end) {
    case UserSessionEnd::Display:
      display.stop();
      break;
    case UserSessionEnd::Bus:
      bus.stop();
      break;
    case UserSessionEnd::HangUp:
      kill(program, SIGHUP);
      break;
    case UserSessionEnd::Termination:
      kill(program, SIGTERM);
      break;
    case UserSessionEnd::QuitKey:
      kill(program, SIGQUIT);
      break;
    case UserSessionEnd::Kill:
      kill(program, SIGKILL);
      break;
  }
}

// However the user's session ends while the program starts (the display or
// the session bus gone, a hang-up, a termination), the program ends, says so
// where it lost its display, and leaves no login shell behind.
TEST(SessionEnd, TheEndOfTheSessionDuringTheStartEndsTheProgramAndItsLoginShell) {
  for (const SessionEndCase& c : kSessionEnds) {
    SCOPED_TRACE(c.what);
    VirtualDisplay display;
    if (display.name().empty()) GTEST_SKIP() << "no Xvfb to run a display";
    PrivateBus bus;
    if (bus.address().empty()) GTEST_SKIP() << "no dbus-daemon to run a private session bus";
    Machine m;
    join_session(m, display, bus);
    const fs::path record = give_slow_login_shell(m);
    Machine::Started program = m.start({"--hidden"});
    // The program runs its setup once the login shell is asked.
    ASSERT_TRUE(testing::eventually([&] { return recorded_pids(record).size() == 2; },
                                    std::chrono::seconds(60)))
        << read_file(m.dir / "stderr");
    end_user_session(c.end, display, bus, program.pid);
    Outcome o = m.finish(program, std::chrono::seconds(60));
    EXPECT_EQ(o.status, c.status) << "-1: still running after 60 s\n" << o.err;
    EXPECT_TRUE(login_shell_gone(record));
    const std::string lost = "lost the connection to the display " + display.name() +
                             ": ending every session and quitting\n";
    const std::size_t at = o.err.find(lost);
    EXPECT_EQ(at != std::string::npos, c.end == UserSessionEnd::Display) << o.err;
    if (at != std::string::npos) {
      EXPECT_EQ(o.err.find(lost, at + 1), std::string::npos) << "one line\n" << o.err;
    }
  }
}

// However the desktop ends while its scan waits on children that never
// finish (its quit on a termination or a quit key, the user's session
// ending: a hang-up, the session bus or the display gone; a kill), and it
// ends at once without waiting for them, none outlives it: gits blocked on a
// FIFO, the git that a git started in a submodule, and the agents' tools
// that never answer their checks, each with a helper of its own.
TEST(SessionEnd, NoChildOfARunningScanOutlivesTheProgram) {
  for (const SessionEndCase& c : kSessionEnds) {
    SCOPED_TRACE(c.what);
    VirtualDisplay display;
    if (display.name().empty()) GTEST_SKIP() << "no Xvfb to run a display";
    PrivateBus bus;
    if (bus.address().empty()) GTEST_SKIP() << "no dbus-daemon to run a private session bus";
    Machine m;
    join_session(m, display, bus);
    const fs::path projects = fs::canonical(m.dir.path()) / "projects";
    testing::make_blocking_repos(projects, 3);
    testing::make_blocking_submodule_repos(projects, 1);
    const fs::path tool_runs = m.dir / "tool-runs";
    for (const char* tool : {"claude", "codex", "omp"}) {
      testing::install_fake_tool(m.dir / "bin", tool);
    }
    write_file(m.dir / "scenario", "when * ...\nspawn-sleeper 600\nwait-forever\n");
    for (const auto& [name, value] : testing::fake_agent_env(m.dir / "scenario", tool_runs)) {
      m.env[name] = value;
    }
    write_file(m.config() / "settings.json",
               "{\"velorinCode\":true,\"setupDone\":true,\"roots\":[" +
                   json::encode_compact(projects.string()) + "]}");
    const auto tools_left = [&] {
      std::vector<pid_t> running;
      for (const auto& run : testing::read_fake_runs(tool_runs)) {
        if (testing::process_runs(run.pid)) running.push_back(run.pid);
        for (const pid_t sleeper : run.sleepers) {
          if (testing::process_runs(sleeper)) running.push_back(sleeper);
        }
      }
      return running;
    };
    Machine::Started program = m.start({"--hidden"});
    ASSERT_TRUE(testing::eventually(
        [&] {
          const auto runs = testing::read_fake_runs(tool_runs);
          return testing::status_gits_in(projects).size() >= 4 &&
                 !testing::status_gits_of_gits_in(projects).empty() && runs.size() >= 3 &&
                 std::all_of(runs.begin(), runs.end(),
                             [](const auto& run) { return run.sleepers.size() == 1; });
        },
        std::chrono::seconds(60)))
        << read_file(m.dir / "stderr");
    end_user_session(c.end, display, bus, program.pid);
    Outcome o = m.finish(program, std::chrono::seconds(60));
    EXPECT_EQ(o.status, c.status) << "-1: still running after 60 s\n" << o.err;
    const auto none_left = [&] {
      return testing::processes_working_in(projects).empty() && tools_left().empty();
    };
    EXPECT_TRUE(testing::eventually(none_left, std::chrono::seconds(10)));
    testing::kill_processes_in(projects);
    for (const pid_t pid : tools_left()) (void)kill(pid, SIGKILL);
  }
}

// What a clean-up can see of the agents' wiring and of the program's own
// records: the home without the harness folder, and without what GTK, WebKit
// and the fonts keep in the caches and data folders of a desktop start.
std::map<std::string, std::string> wiring_tree(const fs::path& home) {
  auto tree = tree_of(home);
  std::erase_if(tree, [](const auto& entry) {
    const std::string& path = entry.first;
    if (path.starts_with("harness")) return true;
    const bool desktop_folder = path.starts_with(".cache") || path.starts_with(".local");
    return desktop_folder && path.find(kConfigName) == std::string::npos;
  });
  return tree;
}

// Beside a running desktop instance, which would put the wiring back within
// seconds of a clean-up, the clean-up changes nothing and says how to quit
// the instance, whatever session bus its shell reaches: the instance's own,
// none (an SSH or tty login) or another session's. Once the instance has
// quit, the clean-up gives back the home as it was before the harness was
// created. An instance that starts while a clean-up works waits for it.
TEST(Cleanup, BesideARunningInstanceChangesNothingAndFinishesOnceItQuit) {
  VirtualDisplay display;
  if (display.name().empty()) GTEST_SKIP() << "no Xvfb to run a display";
  PrivateBus bus;
  PrivateBus other_bus;
  if (bus.address().empty() || other_bus.address().empty()) {
    GTEST_SKIP() << "no dbus-daemon to run a private session bus";
  }
  NewUserMachine m;
  const auto before = wiring_tree(m.home());
  Outcome created = m.create_harness();
  ASSERT_EQ(created.status, 0) << created.out << created.err;
  join_session(m, display, bus);
  Machine::Started instance;
  {
    // A clean-up is under way: the start waits for it.
    auto cleanup = hold_for_cleanup(m.home() / ".local/share" / (kConfigName + ".lock"));
    ASSERT_TRUE(cleanup.ok()) << cleanup.error().message;
    instance = m.start({"--hidden"});
    ASSERT_TRUE(testing::eventually([&] {
      return read_file(m.dir / "stderr")
                 .find(
                     "Velorin's clean-up is running on this home; Velorin starts once it has "
                     "finished\n") != std::string::npos;
    }));
    testing::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address());
    EXPECT_NE(check_bus_name_owner(kConfigName).owner, BusNameOwner::Owned);
  }
  ASSERT_TRUE(holds_the_name(bus)) << read_file(m.dir / "stderr");

  const fs::path agents[] = {m.home() / ".claude", m.home() / ".codex", m.home() / ".omp"};
  std::map<fs::path, std::map<std::string, std::string>> wired;
  for (const auto& folder : agents) wired[folder] = tree_of(folder);
  const std::string settings = read_file(m.config() / "settings.json");
  const std::string record = read_file(m.config() / "wiring-created.json");

  const std::string on_this_bus =
      "Velorin is running and would put its wiring back within seconds, so the clean-up "
      "changed nothing: quit Velorin, then run the clean-up again. Quit is in its tray menu; "
      "where the desktop shows no tray, closing Velorin's window quits it (an instance started "
      "hidden shows its window when you run velorin).\n";
  const std::string elsewhere =
      "Velorin is running on this home, in a session whose session bus this shell does not "
      "reach or as velorin-cmd running an agent session, and would put back what the clean-up "
      "deletes, so the clean-up changed nothing: quit that Velorin or end that velorin-cmd "
      "run, then run the clean-up again. A window's Quit is in its tray menu; where that "
      "desktop shows no tray, closing Velorin's window quits it (an instance started hidden "
      "shows its window when you run velorin in that session).\n";
  struct Terminal {
    const char* what;
    std::optional<std::string> bus;
    std::string err;
  };
  const Terminal terminals[] = {
      {"a terminal of the instance's session", bus.address(), on_this_bus},
      {"a shell with no session bus", std::nullopt, elsewhere},
      {"a terminal of another session", other_bus.address(), elsewhere},
  };
  for (const Terminal& t : terminals) {
    SCOPED_TRACE(t.what);
    // The clean-up runs with files of its own for what it prints, and a
    // runtime folder of its own, which holds no bus.
    Machine terminal;
    terminal.env = m.env;
    terminal.env["XDG_RUNTIME_DIR"] = (terminal.dir / "runtime").string();
    terminal.env.erase("DBUS_SESSION_BUS_ADDRESS");
    if (t.bus) terminal.env["DBUS_SESSION_BUS_ADDRESS"] = *t.bus;
    Outcome refused = terminal.run({"--cleanup"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, t.err);
    for (const auto& folder : agents) EXPECT_EQ(tree_of(folder), wired[folder]) << folder;
    EXPECT_EQ(read_file(m.config() / "settings.json"), settings);
    EXPECT_EQ(read_file(m.config() / "wiring-created.json"), record);
  }

  // SIGTERM is the system's quit.
  kill(instance.pid, SIGTERM);
  ASSERT_EQ(m.finish(instance, std::chrono::seconds(60)).status, 0);
  Machine terminal;
  terminal.env = m.env;
  terminal.env.erase("DBUS_SESSION_BUS_ADDRESS");
  terminal.env["XDG_RUNTIME_DIR"] = (terminal.dir / "runtime").string();
  Outcome cleaned = terminal.run({"--cleanup"});
  EXPECT_EQ(cleaned.status, 0) << cleaned.err;
  EXPECT_EQ(cleaned.err, "");
  EXPECT_EQ(wiring_tree(m.home()), before);
}

}  // namespace
}  // namespace velorin
