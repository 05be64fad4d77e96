/*
 * Finds the transcript file that belongs to an agent session by looking at folders and files on
 * disk. The roots come from the environment or the home folder. The Codex search lists up to two
 * local-date folders, drops entries by name and modification time, then opens the rest oldest
 * first until a first line fits the session. The Claude search knows the file name from the
 * session id and tries it in one project folder after another. A folder or file that cannot be
 * read counts as no match, so callers get an empty result and no reason.
 */
#include "sessions/transcripts.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <system_error>
#include <utility>
#include <vector>

#include "base/json/json.h"
#include "base/parse_limit.h"
#include "base/parse_memory.h"
#include "base/paths.h"
#include "base/text.h"
#include "platform/file_kind.h"
#include "platform/folder_listing.h"
#include "sessions/session_files.h"

namespace velorin {
namespace fs = std::filesystem;
using std::chrono::system_clock;

namespace {

// Copies the value out, because a later change to the environment may invalidate the pointer that
// getenv returns.
std::optional<std::string> nonempty_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// Keeps the part below a second as far as the clock can hold it: 100 s and 500000000 ns become
// 100.5 s. The candidates are ordered by this time, so whole seconds would turn more of them into
// ties.
system_clock::time_point modification_time(const struct stat& st) {
  return system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

// The entries of a folder sorted by name; empty when it cannot be listed.
std::vector<fs::path> folder_entries(const fs::path& folder) {
  std::vector<fs::path> entries;
  auto names = list_folder_names(folder);
  if (!names) return entries;
  for (const std::string& name : *names) entries.push_back(folder / name);
  return entries;
}

// The session id and folder of a rollout file's first line, when it is a
// session's metadata.
std::optional<std::pair<std::string, std::string>> session_meta(const fs::path& file) {
  auto line = read_first_line(file, kCodexFirstLineLimit);
  if (!line || !is_valid_utf8(*line)) return std::nullopt;
  // A named local, so it lives until the function returns and outlasts the parse that runs under
  // its limit.
  const ParseShare memory = reserve_parse_memory(line->size());
  auto value = json::parse(*line, {memory.limit(), {}});
  if (!value || !value->is_object()) return std::nullopt;
  const json::Value* type = value->find("type");
  if (type == nullptr || !type->is_string() || type->text() != "session_meta") return std::nullopt;
  const json::Value* payload = value->find("payload");
  if (payload == nullptr || !payload->is_object()) return std::nullopt;
  const json::Value* id = payload->find("id");
  const json::Value* cwd = payload->find("cwd");
  if (id == nullptr || !id->is_string() || cwd == nullptr || !cwd->is_string()) {
    return std::nullopt;
  }
  return std::pair{id->text(), cwd->text()};
}

// The 14 is 8 characters of prefix plus 6 of suffix, so "rollout-.jsonl" is the shortest name that
// passes.
bool is_rollout_name(std::string_view name) {
  return name.size() >= 14 && name.starts_with("rollout-") && name.ends_with(".jsonl");
}

}  // namespace

TranscriptRoots agent_transcript_roots(const std::optional<fs::path>& home) {
  // With an empty base the defaults turn into relative paths, such as ".claude/projects".
  const fs::path base = home.value_or(fs::path());
  TranscriptRoots roots;
  auto claude = nonempty_env("CLAUDE_CONFIG_DIR");
  roots.claude = (claude ? fs::path(*claude) : base / ".claude") / "projects";
  auto codex = nonempty_env("CODEX_HOME");
  roots.codex = (codex ? fs::path(*codex) : base / ".codex") / "sessions";
  return roots;
}

fs::path codex_day_folder(const fs::path& root, system_clock::time_point t) {
  // The time zone is read again each time, so a change of TZ (or of the
  // system's zone) moves the day folders with it.
  ::tzset();
  std::time_t seconds = system_clock::to_time_t(t);
  std::tm local{};
  if (::localtime_r(&seconds, &local) == nullptr) return root;
  char text[32];
  // The slashes in the format become path separators, so one append adds three levels, such as
  // 2025/01/31.
  std::size_t n = std::strftime(text, sizeof text, "%Y/%m/%d", &local);
  return root / std::string(text, n);
}

std::optional<CodexTranscript> find_codex_transcript(const TranscriptRoots& roots,
                                                     std::string_view cwd,
                                                     system_clock::time_point started_at,
                                                     const std::set<std::string>& claimed,
                                                     system_clock::time_point now) {
  const auto threshold = started_at - std::chrono::seconds(2);
  // The start's folder is searched first. A session started at 23:59 on January 31 and looked up
  // at 00:01 is searched for in 01/31, then in 02/01. On the same day the second folder is left
  // out, so that it is not listed twice.
  std::vector<fs::path> days = {codex_day_folder(roots.codex, started_at)};
  fs::path today = codex_day_folder(roots.codex, now);
  if (today != days.front()) days.push_back(std::move(today));

  const fs::path wanted(cwd);
  for (const fs::path& day : days) {
    struct Candidate {
      system_clock::time_point modified;
      fs::path path;
    };
    std::vector<Candidate> candidates;
    for (fs::path& entry : folder_entries(day)) {
      if (!is_rollout_name(entry.filename().native())) continue;
      struct stat st {};
      if (::stat(entry.c_str(), &st) != 0) continue;
      auto modified = modification_time(st);
      // A file changed exactly at the threshold still counts: for a start at 10:00:00, 09:59:58
      // passes and 09:59:57 does not.
      if (modified < threshold) continue;
      candidates.push_back({modified, std::move(entry)});
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
      // The path breaks ties, so files with equal times are tried in the same order on each call.
      return a.modified != b.modified ? a.modified < b.modified : a.path < b.path;
    });
    for (const Candidate& candidate : candidates) {
      auto meta = session_meta(candidate.path);
      // Skipping claimed ids lets two sessions in one folder find different files: once the first
      // holds its id, the search for the second moves on to the next candidate.
      if (!meta || claimed.contains(meta->first)) continue;
      if (!same_path_ignore_case(fs::path(meta->second), wanted)) continue;
      return CodexTranscript{std::move(meta->first), candidate.path};
    }
  }
  return std::nullopt;
}

// The project folder is not worked out from the session's own folder; the first one, in name
// order, that holds the file wins. The separator set below carries its length of 2, because a
// plain literal would end at its NUL and leave just the slash.
std::optional<fs::path> find_claude_transcript(const TranscriptRoots& roots,
                                               std::string_view session_id) {
  // The id is part of a file name: with a separator (or a NUL, which ends
  // the path early) it would point somewhere else entirely.
  if (session_id.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string name = std::string(session_id) + ".jsonl";
  for (const fs::path& folder : folder_entries(roots.claude)) {
    fs::path candidate = folder / name;
    if (is_file_following_links(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace velorin
