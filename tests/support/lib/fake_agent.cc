#include "support/lib/fake_agent.h"

#include <cstdlib>
#include <fstream>

#include "support/temp_dir.h"

namespace velorin::testing {
namespace {

// A real tab ends a field, while a backslash pair stands for one character, so a field can hold
// tabs and newlines. The text x\ty in the file (backslash and t) stays one field with a tab
// inside. An empty line gives one empty field.
std::vector<std::string> split_record_line(const std::string& line) {
  std::vector<std::string> fields(1);
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\t') {
      fields.emplace_back();
    } else if (c == '\\' && i + 1 < line.size()) {
      // Any other escaped character stands for itself, so two backslashes give one. A lone
      // backslash at the very end is kept by the branch below.
      char next = line[++i];
      fields.back() += next == 't' ? '\t' : next == 'n' ? '\n' : next;
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

}  // namespace

std::filesystem::path fake_agent_program() {
  return VELORIN_FAKE_AGENT;
}

std::filesystem::path install_fake_tool(const std::filesystem::path& folder,
                                        std::string_view name) {
  std::filesystem::create_directories(folder);
  std::filesystem::path link = folder / name;
  // Throws when the name is already taken, so each name can be installed once per folder.
  std::filesystem::create_symlink(fake_agent_program(), link);
  return link;
}

std::vector<std::pair<std::string, std::string>> fake_agent_env(
    const std::filesystem::path& scenario, const std::filesystem::path& record) {
  return {{"VELORIN_FAKE_SCENARIO", scenario.string()}, {"VELORIN_FAKE_RECORD", record.string()}};
}

void write_script(const std::filesystem::path& file, std::string_view text) {
  write_file(file, text);
  using std::filesystem::perms;
  // Adding the bits keeps the read and write permissions the file already has.
  std::filesystem::permissions(file, perms::owner_exec | perms::group_exec | perms::others_exec,
                               std::filesystem::perm_options::add);
}

void write_fake_login_shell(const std::filesystem::path& file, std::string_view path_value,
                            std::string_view extra) {
  std::string script = "#!/bin/sh\n";
  script += "[ \"$1 $2 $3\" = \"-l -i -c\" ] || { echo \"unexpected: $*\" >&2; exit 9; }\n";
  script += "echo 'Welcome back'\n";
  script += extra;
  // Set after the extra lines, so they cannot change the PATH the command sees. The single quotes
  // keep the shell from expanding the value, which must hold no single quote itself.
  script += "export PATH='" + std::string(path_value) + "'\n";
  script += "exec /bin/sh -c \"$4\"\n";
  write_script(file, script);
}

std::vector<FakeRun> read_fake_runs(const std::filesystem::path& record) {
  std::vector<FakeRun> runs;
  std::ifstream in(record);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields = split_record_line(line);
    if (fields.size() < 3) continue;
    const pid_t pid = static_cast<pid_t>(std::atol(fields[1].c_str()));
    // Fields 1 to 3 are pid, folder and name; the arguments start at field 4 and may be none.
    if (fields[0] == "run" && fields.size() >= 4) {
      runs.push_back(FakeRun{pid,
                             fields[2],
                             fields[3],
                             std::vector<std::string>(fields.begin() + 4, fields.end()),
                             std::nullopt,
                             {}});
    } else if (fields[0] == "stdin") {
      // Its run must already have been read, or the line is dropped.
      for (FakeRun& run : runs) {
        if (run.pid == pid) run.stdin_bytes = fields[2];
      }
    } else if (fields[0] == "sleeper") {
      for (FakeRun& run : runs) {
        if (run.pid == pid)
          run.sleepers.push_back(static_cast<pid_t>(std::atol(fields[2].c_str())));
      }
    }
  }
  return runs;
}

}  // namespace velorin::testing
