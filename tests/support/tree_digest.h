#pragma once

// A text that describes a folder tree completely enough to show that
// nothing in it changed: every entry's relative path, type, permission
// bits, file number, and a file's bytes or a link's written target. Links
// are never followed.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace velorin::testing {

inline std::string tree_digest(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::vector<std::string> lines;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const fs::path& p = it->path();
    struct stat st {};
    ::lstat(p.c_str(), &st);
    std::ostringstream line;
    line << fs::relative(p, root).string() << " mode=" << std::oct << (st.st_mode & 07777)
         << std::dec << " ino=" << st.st_ino;
    if (S_ISLNK(st.st_mode)) {
      line << " link=" << fs::read_symlink(p).string();
    } else if (S_ISREG(st.st_mode)) {
      std::ifstream in(p, std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      line << " file=" << bytes.str();
    } else if (S_ISDIR(st.st_mode)) {
      line << " dir";
    }
    lines.push_back(line.str());
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

}  // namespace velorin::testing
