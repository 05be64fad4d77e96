#include "scan/codex_homes.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "base/i18n.h"
#include "base/os_error.h"
#include "base/paths.h"
#include "base/result.h"
#include "base/text.h"
#include "platform/file_kind.h"
#include "platform/file_read.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRegistrySubject = ".config/velorin/codex-homes";

// The registry's text; none when it or a folder on its way is missing. Only
// a regular file is read (links to one are followed), so a named pipe in its
// place cannot hold up the scan, and a huge file is refused.
Result<std::optional<std::string>, std::string> read_registry(const fs::path& path) {
  auto bytes = read_regular_file(path, kRegistryFileLimit);
  if (!bytes) {
    if (bytes.error().not_found()) return std::optional<std::string>();
    return Err{bytes.error().text};
  }
  return std::optional<std::string>(lossy_utf8(*bytes));
}

// The key under which two listings count as one home: the canonical path
// when the folder can be resolved, else the path normalised as written;
// with "/" separators and lower-cased.
std::string home_key(const fs::path& path) {
  fs::path key;
  if (char* resolved = ::realpath(path.c_str(), nullptr)) {
    key = resolved;
    std::free(resolved);
  } else {
    key = normalize_path(path);
  }
  return lower_unicode(slash_path_text(key));
}

}  // namespace

fs::path codex_homes_registry(const fs::path& home) {
  return home / ".config" / "velorin" / "codex-homes";
}

std::vector<fs::path> discover_codex_homes(const fs::path& home, FindingList& findings) {
  std::vector<fs::path> homes{home / ".codex"};

  if (const char* env = std::getenv("CODEX_HOME"); env && *env) {
    homes.push_back(expand_home(lossy_utf8(env), home));
  }

  const fs::path registry = codex_homes_registry(home);
  const FindingScope scope = FindingScope::global(Host::Codex);
  auto text = read_registry(registry);
  if (!text) {
    incomplete_finding(findings, scope, std::string(kRegistrySubject),
                       translate("Could not read the Codex home registry"), text.error(),
                       {registry});
  } else if (*text) {
    std::size_t number = 0;
    for (std::string_view raw : text_lines(**text)) {
      ++number;
      std::string_view line = trim_unicode(raw);
      if (!line.empty() && line.front() != '#') {
        fs::path listed{std::string(line)};
        if (!listed.is_absolute()) {
          incomplete_finding(
              findings, scope, std::string(kRegistrySubject) + ":" + std::to_string(number),
              translate("A registered Codex home is not an absolute path"), line, {registry});
        } else if (is_folder_following_links(listed)) {
          homes.push_back(std::move(listed));
        } else {
          incomplete_finding(findings, scope, relative_path_text(home, listed),
                             translate("A registered Codex home does not exist"), path_text(listed),
                             {registry});
        }
      }
    }
  }

  std::set<std::string> seen;
  std::vector<fs::path> unique;
  for (auto& path : homes) {
    if (seen.insert(home_key(path)).second) unique.push_back(std::move(path));
  }
  return unique;
}

Result<std::vector<fs::path>, std::string> codex_homes_or_error(const fs::path& home) {
  FindingList findings;
  std::vector<fs::path> homes = discover_codex_homes(home, findings);
  if (findings.empty()) return homes;
  const Finding& first = findings.findings().front();
  return Err{first.title + ": " + first.detail};
}

}  // namespace velorin
