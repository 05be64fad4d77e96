#pragma once

// Where the agents keep their session transcripts, and the searches that
// find the transcript of a running session.
//
//   Claude Code: <root>/<project folder>/<session id>.jsonl
//   Codex:       <root>/<YYYY>/<MM>/<DD>/rollout-*.jsonl, by the local date,
//                whose first line is {"type": "session_meta",
//                "payload": {"id": ..., "cwd": ...}}

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace velorin {

struct TranscriptRoots {
  // The "projects" folder of Claude Code's home.
  std::filesystem::path claude;
  // The "sessions" folder of Codex's home.
  std::filesystem::path codex;
};

// CLAUDE_CONFIG_DIR (else <home>/.claude) joined with "projects"; CODEX_HOME
// (else <home>/.codex) joined with "sessions". Empty variables count as
// unset; values are used as they stand. Without a home folder the empty
// path stands in for it.
TranscriptRoots agent_transcript_roots(const std::optional<std::filesystem::path>& home);

// The most of a Codex transcript's first line that is read.
inline constexpr std::size_t kCodexFirstLineLimit = 4 * 1024 * 1024;

struct CodexTranscript {
  std::string session_id;
  std::filesystem::path file;
  bool operator==(const CodexTranscript&) const = default;
};

// The local date's folder under the Codex root, "YYYY/MM/DD".
std::filesystem::path codex_day_folder(const std::filesystem::path& root,
                                       std::chrono::system_clock::time_point t);

// The transcript of a Codex session started at `started_at` in `cwd`: the
// oldest rollout file changed no earlier than two seconds before the start,
// in the day folder of the start and of `now` (local dates), whose first
// line names the same folder (letter case ignored) and a session id not yet
// claimed by another record.
std::optional<CodexTranscript> find_codex_transcript(
    const TranscriptRoots& roots, std::string_view cwd,
    std::chrono::system_clock::time_point started_at, const std::set<std::string>& claimed,
    std::chrono::system_clock::time_point now);

// The transcript of a Claude Code session: "<id>.jsonl" as a regular file
// in one of the project folders under the root.
std::optional<std::filesystem::path> find_claude_transcript(const TranscriptRoots& roots,
                                                            std::string_view session_id);

}  // namespace velorin
