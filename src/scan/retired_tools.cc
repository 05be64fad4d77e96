#include "scan/retired_tools.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <functional>
#include <iterator>
#include <optional>
#include <tuple>
#include <utility>

#include "base/i18n.h"
#include "base/os_error.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "platform/file_kind.h"
#include "platform/folder_listing.h"
#include "records/removal.h"
#include "scan/entry_limits.h"
#include "scan/path_order.h"

namespace velorin {

const std::array<RetiredTool, 31> retired_tool_table = {{
    {".gemini", "Gemini CLI"},
    {".antigravity", "Antigravity"},
    {".copilot", "GitHub Copilot CLI"},
    {".cursor", "Cursor"},
    {".windsurf", "Windsurf"},
    {".codeium", "Codeium"},
    {".config/opencode", "OpenCode"},
    {".opencode", "OpenCode"},
    {".grok", "Grok CLI"},
    {".grokbot", "Grokbot"},
    {".orca", "Orca"},
    {".tempest", "Tempest"},
    {".pane", "Pane"},
    {".synara", "Synara"},
    {".trae", "Trae"},
    {".paseo", "Paseo"},
    {".pi", "Pi"},
    {".t3", "T3 Code"},
    {".traycer", "Traycer"},
    {".ao", "AO"},
    {".atlas", "Atlas"},
    {".agent-browser", "Agent Browser"},
    {".termcast", "Termcast"},
    {".kiro", "Kiro"},
    {".continue", "Continue"},
    {".aider", "Aider"},
    {".cline", "Cline"},
    {".roo", "Roo Code"},
    {".amp", "Amp"},
    {".factory", "Factory"},
    {".qwen", "Qwen Code"},
}};

const std::array<std::string_view, 8> never_foreign_folders = {
    ".omp", ".codex", ".local", ".cache", ".herdr", ".claude", ".agents", ".config"};

namespace {

namespace fs = std::filesystem;

// The most names one folder of the stage is listed with, and the most
// entries one walk of a dot-folder looks at: a folder of a million files
// costs no more than one of a few thousand.
constexpr std::size_t kListedNames = kSourceEntryCount;
constexpr std::size_t kWalkedEntries = 65536;

// The first names of one folder with the type each entry has, so that
// walking a large tree costs no stat per entry; a folder that cannot be
// opened or read lists as empty, with its error kept.
class Listing {
 public:
  // Takes over `fd` (an open folder, or -1 with the error in errno) and
  // lists up to `limit` of its names, those `keep` admits.
  explicit Listing(
      int fd, std::size_t limit = kListedNames,
      const std::function<bool(std::string_view)>& keep = [](std::string_view) { return true; })
      : fd_(fd) {
    if (fd < 0) {
      error_ = errno;
      return;
    }
    auto first = first_names_at(fd, limit, keep);
    if (!first) {
      error_ = first.error().code;
      return;
    }
    entries_ = std::move(first->names);
    more_ = first->more;
  }

  // The error of opening or reading the folder, or 0.
  int error() const { return error_; }
  int fd() const { return fd_.get(); }
  const std::vector<ShownName>& entries() const { return entries_; }
  // Whether the folder holds names past those listed.
  bool more() const { return more_; }

 private:
  unique_fd fd_;
  int error_ = 0;
  std::vector<ShownName> entries_;
  bool more_ = false;
};

int open_folder(const fs::path& path, bool follow_link) {
  return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW));
}

// The name lower-cased for the name tests; plain ASCII names, nearly all of
// them, skip the Unicode mapping.
std::string lower_name(std::string_view name) {
  if (std::all_of(name.begin(), name.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(name);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  return lower_unicode(name);
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool mcp_settings_name(std::string_view lower) {
  return lower.starts_with("mcp") && lower.ends_with(".json");
}

// Harness content that makes an unknown dot-folder a candidate, besides a
// folder named hooks or skills.
bool discovery_content_name(std::string_view lower) {
  return lower == "agents.md" || lower == "gemini.md" ||
         (lower.ends_with(".md") && contains(lower, "instructions")) || mcp_settings_name(lower);
}

// A folder that is a harness file by itself and is not looked into.
bool harness_folder_name(std::string_view lower) {
  return lower == "skills" || lower == "agents" || lower == "hooks";
}

bool harness_file_name(std::string_view lower) {
  static constexpr std::string_view kNames[] = {"qwen.md",     "rules.md",     "agent.md",
                                                "agents.md",   "gemini.md",    "claude.md",
                                                ".clinerules", ".cursorrules", ".windsurfrules"};
  if (std::find(std::begin(kNames), std::end(kNames), lower) != std::end(kNames)) return true;
  if (lower.ends_with(".md") && (contains(lower, "instruction") || contains(lower, "rules"))) {
    return true;
  }
  return mcp_settings_name(lower);
}

// Walks a dot-folder, at any depth and without following links, until the
// first entry that shows harness content. Unreadable folders are passed
// over, and so is what lies past the first kWalkedEntries entries. The walk
// keeps a list of folders still to read instead of recursing, so a deep
// tree cannot exhaust the stack or the open files.
bool holds_harness_content(const fs::path& folder) {
  std::vector<fs::path> pending{folder};
  std::size_t left = kWalkedEntries;
  while (!pending.empty() && left > 0) {
    const fs::path dir = std::move(pending.back());
    pending.pop_back();
    Listing listing(open_folder(dir, /*follow_link=*/false), std::min(kListedNames, left));
    left -= listing.entries().size();
    for (const ShownName& entry : listing.entries()) {
      const std::string lower = lower_name(entry.raw);
      if (entry.folder && (lower == "hooks" || lower == "skills")) return true;
      if (discovery_content_name(lower)) return true;
      if (entry.folder && !skipped_walk_folder({entry.raw, 1, true})) {
        pending.push_back(dir / entry.raw);
      }
    }
  }
  return false;
}

struct Latest {
  std::optional<timespec> time;
  void take(const struct stat& st) {
    const timespec& t = st.st_mtim;
    if (!time || std::tie(t.tv_sec, t.tv_nsec) > std::tie(time->tv_sec, time->tv_nsec)) time = t;
  }
};

constexpr std::size_t kCandidateDepth = 3;

// A candidate's walk: the entries it may still look at, and whether it
// left some unread.
struct CandidateWalk {
  std::size_t left = kWalkedEntries;
  bool cut = false;
};

// Reads one folder of a candidate whose entries lie at `depth` (1 to 3),
// keeping the latest change and the harness files. Errors below the start
// are passed over.
void walk_candidate(const Listing& listing, const fs::path& dir, std::size_t depth,
                    CandidateWalk& walk, Latest& latest, std::vector<fs::path>& files) {
  if (listing.more()) walk.cut = true;
  for (const ShownName& entry : listing.entries()) {
    const char* name = entry.raw.c_str();
    // A skipped folder known from the listing costs nothing more.
    if (entry.folder && skipped_walk_folder({name, depth, true})) continue;
    struct stat st {};
    const bool have_metadata = ::fstatat(listing.fd(), name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    const bool folder = have_metadata ? S_ISDIR(st.st_mode) : entry.folder;
    if (folder && skipped_walk_folder({name, depth, true})) continue;
    if (have_metadata) latest.take(st);

    const std::string lower = lower_name(name);
    if (folder && harness_folder_name(lower)) {
      files.push_back(dir / name);
      continue;
    }
    if (harness_file_name(lower)) files.push_back(dir / name);
    if (folder && depth < kCandidateDepth) {
      if (walk.left == 0) {
        walk.cut = true;
        continue;
      }
      const Listing child(
          ::openat(listing.fd(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC),
          std::min(kListedNames, walk.left));
      walk.left -= child.entries().size();
      walk_candidate(child, dir / name, depth + 1, walk, latest, files);
    }
  }
}

// What a harness file kept for a retired tool adds to the Snapshot: its
// path in the tool's list, in the finding's paths and in its text.
std::size_t harness_file_weight(const fs::path& file, std::string_view label) {
  return kEntryWeight + 2 * file.native().size() + label.size();
}

std::chrono::system_clock::time_point whole_seconds(const timespec& t) {
  return std::chrono::system_clock::time_point(std::chrono::seconds(t.tv_sec));
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

std::string display_name(std::string_view folder) {
  folder.remove_prefix(std::min(folder.find_first_not_of('.'), folder.size()));
  return std::string(folder);
}

bool table_folder(std::string_view name) {
  return std::any_of(retired_tool_table.begin(), retired_tool_table.end(),
                     [&](const RetiredTool& row) { return row.folder == name; });
}

bool never_foreign(std::string_view name) {
  return std::find(never_foreign_folders.begin(), never_foreign_folders.end(), name) !=
         never_foreign_folders.end();
}

}  // namespace

bool skipped_walk_folder(const WalkEntry& entry) {
  if (!entry.folder || entry.depth == 0) return false;
  static constexpr std::string_view kSkipped[] = {".git", ".venv", "cache", "target",
                                                  "node_modules"};
  return std::find(std::begin(kSkipped), std::end(kSkipped), entry.name) != std::end(kSkipped);
}

std::vector<std::string> leftover_labels(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const auto& text : texts) out.push_back("~/" + text);
  return out;
}

ForeignTool examine_retired_candidate(const RetiredCandidate& candidate, const fs::path& home,
                                      FindingList& findings, ScanEntryBudget* budget) {
  ForeignTool tool;
  tool.id = candidate.folder;
  tool.name = candidate.name;
  tool.path = path_text(candidate.path);
  const FindingScope scope = FindingScope::foreign(candidate.folder);

  // The start of the walk follows a link: a table folder may be a link to
  // the tool's real folder.
  CandidateWalk walk;
  const Listing root(open_folder(candidate.path, /*follow_link=*/true));
  walk.left -= root.entries().size();
  struct stat root_st {};
  int error = root.error();
  if (error == 0 && ::fstat(root.fd(), &root_st) != 0) error = errno;
  Latest latest;
  std::vector<fs::path> files;
  if (error == 0) {
    latest.take(root_st);
    walk_candidate(root, candidate.path, 1, walk, latest, files);
  }
  if (error != 0) {
    tool.finding_ids.push_back(
        incomplete_finding(findings, scope, candidate.folder,
                           translate("Could not read the {} folder", candidate.name),
                           os_error_text(error), {candidate.path}));
    return tool;
  }

  // A file tree's order: a folder's files before those of a folder whose
  // name merely starts the same way.
  std::sort(files.begin(), files.end(), path_components_less);
  // The files the scan's limit on entries admits, in that order.
  SourceEntries admitted(budget);
  std::vector<std::string> labels;
  labels.reserve(files.size());
  for (const auto& file : files) {
    std::string label = relative_path_text(home, file);
    if (!admitted.admit(harness_file_weight(file, label))) break;
    labels.push_back(std::move(label));
  }
  files.resize(labels.size());
  if (walk.cut) admitted.left_unread();

  std::optional<std::string> last_modified;
  if (latest.time) last_modified = rfc3339_utc(whole_seconds(*latest.time));
  const std::string changed =
      last_modified
          ? translate(", last changed {}", last_modified->substr(0, last_modified->find('T')))
          : std::string();
  const std::string harness =
      files.empty() ? translate("It holds no instructions, hooks, skills or MCP files. ")
                    : translate("It still holds harness files:\n{}\n\n",
                                join_lines(bullet_lines(leftover_labels(labels))));

  PendingFinding pending;
  pending.removal = Removal::trash(path_text(candidate.path));
  pending.subject = candidate.folder;
  pending.title = translate("Leftover files from {} (~/{})", candidate.name, candidate.folder);
  pending.detail = translate(
      "{0} is not one of your active agents (Claude Code, Codex, OMP), but its folder is still "
      "here{1}. {2}Delete the folder if you no longer use {0}; validate this if you keep it on "
      "purpose. Velorin flags it again when its harness files change.",
      candidate.name, changed, harness);
  pending.paths.push_back(candidate.path);
  pending.paths.insert(pending.paths.end(), files.begin(), files.end());
  for (std::size_t i = 0; i < files.size(); ++i) {
    pending.hash_inputs.push_back(path_input(files[i], labels[i]));
  }
  pending.scope = scope;
  pending.severity = Severity::Warning;
  pending.category = FindingCategory::RetiredTool;

  tool.last_modified = std::move(last_modified);
  tool.harness_files = path_texts(files);
  tool.finding_ids.push_back(record_finding(findings, std::move(pending)));
  if (std::optional<std::string> refusal = admitted.refusal()) {
    tool.finding_ids.push_back(incomplete_finding(
        findings, scope, candidate.folder, translate("Could not read {}", "~/" + candidate.folder),
        *refusal, {candidate.path}));
  }
  return tool;
}

RetiredTools find_retired_tools(const fs::path& home, bool withhold_hidden_hashes,
                                ScanEntryBudget* budget) {
  std::vector<RetiredCandidate> candidates;
  for (const RetiredTool& row : retired_tool_table) {
    fs::path path = home / row.folder;
    if (is_folder_following_links(path)) {
      candidates.push_back({std::string(row.folder), std::string(row.name), std::move(path)});
    }
  }

  RetiredTools out;
  if (withhold_hidden_hashes) out.findings.withhold_hidden_hashes();
  std::vector<RetiredCandidate> discovered;
  // Only the home folder's first dot-folders are looked into.
  const Listing listing(open_folder(home, /*follow_link=*/true), kListedNames,
                        [](std::string_view name) { return name.starts_with('.'); });
  if (listing.error() != 0) {
    incomplete_finding(out.findings, FindingScope::global(), "~",
                       translate("Could not list the home folder for retired tools"),
                       os_error_text(listing.error()), {home});
  }
  for (const ShownName& entry : listing.entries()) {
    if (!entry.folder) continue;
    std::string folder = entry.text;
    if (never_foreign(folder) || table_folder(folder)) continue;
    fs::path path = home / entry.raw;
    if (!holds_harness_content(path)) continue;
    std::string name = display_name(folder);
    discovered.push_back({std::move(folder), std::move(name), std::move(path)});
  }
  std::sort(discovered.begin(), discovered.end(),
            [](const RetiredCandidate& a, const RetiredCandidate& b) {
              return std::tie(a.folder, a.name, a.path.native()) <
                     std::tie(b.folder, b.name, b.path.native());
            });
  std::move(discovered.begin(), discovered.end(), std::back_inserter(candidates));

  for (const RetiredCandidate& candidate : candidates) {
    out.tools.push_back(examine_retired_candidate(candidate, home, out.findings, budget));
  }
  return out;
}

}  // namespace velorin
