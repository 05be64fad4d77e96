#pragma once

// Who an entry an agent loads comes from: the harness folder (velorin), the
// project it lives in, another tool or project (thirdParty, with a label
// naming it) or nobody known. Linked entries are told by where the link
// points, hooks and MCP servers by the command they run, anything else by
// its name.
//
// One Classifier is built per scan once the projects are found; it never
// changes afterwards and is shared read-only by the parallel project
// inspections.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/paths.h"
#include "scan/findings.h"

namespace velorin {

// A project folder as the classifier compares against it: its canonical
// path (the normalised path when it cannot be resolved) and its name.
struct ClassifierFolder {
  std::filesystem::path path;
  std::string label;
};

// The compiled pattern that finds a home dot-folder ("~/.gemini/") in a
// lower-cased command text.
class HomeFolderPattern {
 public:
  // Matches the home folder (lower-cased, taken literally whatever
  // characters it holds), "~", "$home" or "%userprofile%", followed by "/.",
  // a name of lower-case letters, digits, "_" and "-", and "/".
  explicit HomeFolderPattern(const std::filesystem::path& home);

  // The dot-folder's name without its dot at the first match, or none.
  std::optional<std::string> search(std::string_view text) const;

  const std::string& source() const { return source_; }

 private:
  std::string source_;
  std::shared_ptr<const void> code_;  // the compiled pcre2_code
};

struct Classifier {
  std::vector<ClassifierFolder> folders;         // in discovery order
  std::optional<std::filesystem::path> harness;  // canonical; none when it does not resolve
  HomeFolderPattern pattern;
};

// The classifier of one scan from the home folder, the harness folder and
// the project folders found.
Classifier new_classifier(const std::filesystem::path& home, const std::filesystem::path& harness,
                          const std::vector<std::filesystem::path>& project_folders);

std::vector<ClassifierFolder> classifier_folders(
    const std::vector<std::filesystem::path>& project_folders);

// The owner of an entry from its name as found, its link (none when it is
// not a symbolic link) and the folder of the project it belongs to (none
// for a host's own entries).
ItemOwner classify_entry(const Classifier& classifier, std::string_view name,
                         const std::optional<LinkInfo>& link,
                         const std::optional<std::filesystem::path>& project);

// The owner of a hook or an MCP server from its name and its command text.
ItemOwner classify_command(const Classifier& classifier, std::string_view name,
                           std::string_view command);

// The tool a name points at: "nodeterm" for the nodeterm helpers, the base
// of a known tool folder when the name's stem starts with it and "-"
// ("gemini-search.sh" gives "gemini"), or none.
std::optional<std::string> name_label(std::string_view name);

// The first base of a known tool folder (its last part without leading
// dots, at least 4 bytes long) that the lower-cased stem starts with,
// followed by "-".
std::optional<std::string_view> tool_prefix(std::string_view stem);

// The number of path components of `folder` when it contains `path` (equal
// or below, ignoring case), else none.
std::optional<std::size_t> containing_depth(const std::filesystem::path& folder,
                                            const std::filesystem::path& path);

// Among the candidates that contain `path`, the index of the one with the
// most path components; on equal depth the later one in list order.
template <class Range, class FolderOf>
std::optional<std::size_t> deepest_container(const Range& candidates,
                                             const std::filesystem::path& path,
                                             FolderOf folder_of) {
  std::optional<std::size_t> best;
  std::size_t best_depth = 0;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const auto depth = containing_depth(folder_of(candidates[i]), path);
    if (depth && (!best || *depth >= best_depth)) {
      best = i;
      best_depth = *depth;
    }
  }
  return best;
}

inline std::optional<std::size_t> deepest_container(
    const std::vector<std::filesystem::path>& candidates, const std::filesystem::path& path) {
  return deepest_container(
      candidates, path,
      [](const std::filesystem::path& p) -> const std::filesystem::path& { return p; });
}

}  // namespace velorin
