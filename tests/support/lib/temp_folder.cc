/*
 * Makes a temporary folder under its canonical path, removes it with the object, and writes test
 * files with a fixed mode or reads them back whole.
 */
#include "support/lib/temp_folder.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace velorin::testing {

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "velorin-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    // Carries errno, so the failure names its cause.
    throw std::system_error(errno, std::generic_category(), "mkdtemp");
  }
  // Canonical, so that paths the code under test resolves compare equal.
  path_ = std::filesystem::canonical(pattern);
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::filesystem::path& file, std::string_view text, bool executable) {
  std::filesystem::create_directories(file.parent_path());
  {
    // The inner block closes the stream before the function returns: Linux refuses to execute a
    // file still open for writing.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + file.string());
    out << text;
  }
  using std::filesystem::perms;
  // Replaces the whole mode, whatever the umask or an earlier write left: 0700+0040+0010+0004+0001
  // gives 0755 for an executable, 0400+0200+0040+0004 gives 0644 otherwise.
  std::filesystem::permissions(file, executable ? perms::owner_all | perms::group_read |
                                                      perms::group_exec | perms::others_read |
                                                      perms::others_exec
                                                : perms::owner_read | perms::owner_write |
                                                      perms::group_read | perms::others_read);
}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace velorin::testing
