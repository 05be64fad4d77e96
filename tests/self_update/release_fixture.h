#pragma once

// Throwaway release keys made with the minisign tool, signed release
// archives, and installation folders to replace. Nothing secret is kept:
// every key lives in a temporary folder for one test.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/base64.h"
#include "platform/installation.h"
#include "platform/proc.h"
#include "support/temp_dir.h"
#include "support/test_path.h"

namespace velorin::testing {

inline std::string run_tool(const std::string& program, const std::vector<std::string>& args) {
  RunOptions options;
  options.keep_bytes = true;
  auto ran = run_with_timeout(program, args, std::nullopt, {}, std::chrono::seconds(60), options);
  if (!ran) {
    ADD_FAILURE() << program << ": " << ran.error().text;
    return "";
  }
  EXPECT_EQ(ran->code, 0) << program << ": " << ran->stderr_text;
  return ran->stdout_text;
}

class ReleaseKey {
 public:
  ReleaseKey() {
    run_tool(system_program("minisign").string(),
             {"-G", "-W", "-p", (dir_ / "key.pub").string(), "-s", (dir_ / "key.sec").string()});
  }
  // The Base64 text of the public key file, as a build embeds it.
  std::string public_key() const { return base64_encode(read_file(dir_ / "key.pub")); }

  // The Base64 text of the signature file of `data`.
  std::string sign(const std::string& data, const std::string& trusted_comment = "velorin release",
                   bool prehashed = true) const {
    write_file(dir_ / "data", data);
    std::vector<std::string> args = {"-S",
                                     "-s",
                                     (dir_ / "key.sec").string(),
                                     "-m",
                                     (dir_ / "data").string(),
                                     "-x",
                                     (dir_ / "data.minisig").string(),
                                     "-t",
                                     trusted_comment};
    if (!prehashed) args.push_back("-l");
    run_tool(system_program("minisign").string(), args);
    return base64_encode(read_file(dir_ / "data.minisig"));
  }

 private:
  TempDir dir_;
};

// An installation folder: the marker, a main program that prints the
// version it belongs to and a stand-in for the desktop module.
inline void make_installation(const std::filesystem::path& folder, const std::string& version) {
  std::filesystem::create_directories(folder / "share");
  write_file(folder / "velorin-install.json",
             "{\n  \"identifier\": \"dev.velorin.app\",\n  \"version\": \"" + version + "\"\n}\n");
  write_file(folder / "velorin", "#!/bin/sh\necho \"velorin " + version + "\"\n");
  std::filesystem::permissions(folder / "velorin", std::filesystem::perms::owner_all);
  write_file(folder / kDesktopModuleFile, "desktop module " + version + "\n");
  write_file(folder / "share" / "notes.txt", "release " + version + "\n");
}

// The .tar.gz of a folder's content (its entries at the archive's root).
inline std::string archive_of(const std::filesystem::path& folder) {
  const auto out = folder.parent_path() / (folder.filename().string() + ".tar.gz");
  run_tool("tar", {"-czf", out.string(), "-C", folder.string(), "."});
  return read_file(out);
}

// Every entry of a folder with its content, to show that nothing changed.
inline std::map<std::string, std::string> folder_content(const std::filesystem::path& folder) {
  std::map<std::string, std::string> content;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const auto rel = std::filesystem::relative(entry.path(), folder).string();
    content[rel] = entry.is_regular_file() ? read_file(entry.path()) : std::string("<folder>");
  }
  return content;
}

}  // namespace velorin::testing
