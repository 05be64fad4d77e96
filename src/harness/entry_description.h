#pragma once

// The description the scan shows for a skill or a subagent: the
// "description" of a skill's SKILL.md front matter, of a subagent's Markdown
// front matter or of its TOML file.

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/file_read.h"
#include "records/item.h"

namespace velorin {

// What is read of a Markdown file for its description: the front matter
// of a real skill or subagent takes a few hundred bytes, and a file of
// megabytes costs no more than this.
inline constexpr std::size_t kFrontMatterBytes = 64 * 1024;

// What one skill or subagent file gives the scan, whichever link reached
// it: its description and, for a TOML file Codex can load, the `name`
// inside it.
struct EntryFileTexts {
  std::optional<std::string> description;
  bool loads_as_toml = false;
  std::optional<std::string> name_inside = std::nullopt;
};

// The texts of one scan's files by the identity of the file they were read
// from, so that a file reached through several links, or from several
// projects, is read once. Shared by the scan's threads.
class DescriptionMemo {
 public:
  // The file, and whether it was read as TOML.
  using Key = std::pair<FileId, bool>;
  template <class Read>
  EntryFileTexts get_or_read(Key key, Read&& read) {
    {
      std::lock_guard lock(mutex_);
      if (auto kept = kept_.find(key); kept != kept_.end()) return kept->second;
    }
    EntryFileTexts texts = read();
    std::lock_guard lock(mutex_);
    return kept_.try_emplace(key, std::move(texts)).first->second;
  }

 private:
  std::mutex mutex_;
  std::map<Key, EntryFileTexts> kept_;
};

// What the scan shows of a skill or a subagent besides its place.
struct EntryTexts {
  std::optional<std::string> description;
  // A ".toml" file Codex can load: the name Codex knows it by
  // (harness/subagent_names.h); none for anything else.
  std::optional<std::string> codex_name;
};

// A skill folder (links followed): the front-matter description of its
// SKILL.md. A subagent, or a skill given as a file: by the file's extension
// (any letter case), the top-level "description" string of a ".toml" file
// (trimmed, at most 300 characters), with its Codex name, or the
// front-matter description of a ".md" file, read from its first
// kFrontMatterBytes only. None for anything missing, unreadable or
// invalid, and for any other kind. Each file is read once: with `memo`, a
// file read for an earlier entry of the scan is not read again.
EntryTexts entry_texts(const std::filesystem::path& path, ItemKind kind,
                       DescriptionMemo* memo = nullptr);

// The description alone of `entry_texts`.
std::optional<std::string> entry_description(const std::filesystem::path& path, ItemKind kind,
                                             DescriptionMemo* memo = nullptr);

// The `description` of a Markdown text's front matter (the lines after a
// first line "---" up to the next "---" line): the first line starting
// with "description:" decides, even when it yields nothing. Its value with
// surrounding quotes removed, or, for ">", "|", ">-", "|-" or nothing, the
// indented lines that follow, trimmed and joined with spaces. None when
// empty; at most 300 characters. A text cut short ends at its last line
// feed: the description of a front matter longer than what was read comes
// from the lines that were.
std::optional<std::string> front_matter_description(std::string_view text, bool cut = false);

}  // namespace velorin
