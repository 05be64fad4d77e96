#pragma once

// The whole program's view of repositories: `velorin --scan-json` run on a
// home of the test's own, and the projects of its report.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "base/json/json.h"
#include "build_config.h"
#include "platform/proc.h"
#include "support/temp_dir.h"

namespace velorin::testing {

// `velorin --scan-json` with the settings `settings`, its home, XDG folders
// and working folder in `dir`; its report, parsed. The program inherits
// this process's resource limits. A failure fails the calling test.
inline json::Value scan_json(const std::filesystem::path& dir, const std::string& settings) {
  const std::filesystem::path home = dir / "home";
  std::filesystem::create_directories(home);
  write_file(dir / "config" / VELORIN_BUILD_IDENTIFIER / "settings.json", settings);
  std::filesystem::create_directories(dir / "runtime");
  const EnvPairs env = {{"HOME", home.string()},
                        {"XDG_CONFIG_HOME", (dir / "config").string()},
                        {"XDG_DATA_HOME", (dir / "data").string()},
                        {"XDG_CACHE_HOME", (dir / "cache").string()},
                        {"XDG_RUNTIME_DIR", (dir / "runtime").string()},
                        {"PATH", "/usr/bin:/bin"},
                        {"SHELL", "/bin/false"},
                        {"LANG", "C"},
                        {"LC_ALL", "C"}};
  auto run = run_with_timeout(std::string(VELORIN_BINARY_DIR) + "/velorin", {"--scan-json"}, dir,
                              env, std::chrono::seconds(120));
  EXPECT_TRUE(run.ok()) << run.error().message();
  if (!run.ok()) return json::Value();
  EXPECT_EQ(run->code, 0) << run->stderr_text;
  EXPECT_FALSE(run->stdout_cut);
  auto doc = json::parse(run->stdout_text);
  EXPECT_TRUE(doc.ok()) << run->stdout_text;
  return doc.ok() ? std::move(*doc) : json::Value();
}

// The settings of a scan whose only project root is `root`, the harness code on.
inline std::string settings_with_root(const std::filesystem::path& root) {
  return "{\"velorinCode\": true, \"roots\": [" + json::encode_compact(root.string()) + "]}";
}

// The project at `path` in a scan report; null when it holds none.
inline const json::Value* project_at(const json::Value& report, const std::filesystem::path& path) {
  const json::Value* projects = report.find("projects");
  if (projects == nullptr) return nullptr;
  for (const json::Value& p : projects->items()) {
    if (p.find("path")->text() == path.string()) return &p;
  }
  return nullptr;
}

}  // namespace velorin::testing
