/*
 * Sets up a home where tool searches find only what a test installs. The constructor points the
 * environment at paths under dir_, then creates the folders and files there. Installs copy the
 * fake agent into the home, scenario() rewrites the file it follows, and runs() reads its record
 * afresh on each call.
 */
#include "support/tool_home.h"

namespace velorin::testing {

namespace fs = std::filesystem;

FakeToolHome::FakeToolHome()
    : home_(dir_ / "home"),
      home_env_("HOME", home_.string()),
      path_env_("PATH", (dir_ / "empty-path").string()),
      shell_env_("SHELL", (dir_ / "login-shell").string()),
      scenario_env_("VELORIN_FAKE_SCENARIO", (dir_ / "scenario").string()),
      record_env_("VELORIN_FAKE_RECORD", (dir_ / "record").string()),
      system_tools_env_(kSystemToolFoldersVariable, (dir_ / "system-tools").string()) {
  fs::create_directories(home_);
  fs::create_directories(dir_ / "empty-path");
  fs::create_directories(dir_ / "system-tools");
  write_fake_login_shell(dir_ / "login-shell", (dir_ / "empty-path").string());
  write_file(dir_ / "scenario", "");
}

fs::path FakeToolHome::install_copy(std::string_view name, std::string_view folder) {
  // `folder` must be relative, as an absolute one would replace home_: "bin" and "codex" give
  // home/bin/codex.
  fs::path target = home_ / folder / name;
  fs::create_directories(target.parent_path());
  fs::copy_file(fake_agent_program(), target, fs::copy_options::overwrite_existing);
  return target;
}

fs::path FakeToolHome::install_linked(std::string_view name, std::string_view folder,
                                      std::string_view target) {
  fs::path real = home_ / target;
  fs::create_directories(real.parent_path());
  fs::copy_file(fake_agent_program(), real, fs::copy_options::overwrite_existing);
  fs::path link = home_ / folder / name;
  fs::create_directories(link.parent_path());
  // Unlike the copy, which overwrites, this throws when the link already exists.
  fs::create_symlink(real, link);
  return link;
}

void FakeToolHome::scenario(std::string_view text) {
  write_file(dir_ / "scenario", text);
}

std::vector<FakeRun> FakeToolHome::runs() const {
  return read_fake_runs(dir_ / "record");
}

}  // namespace velorin::testing
