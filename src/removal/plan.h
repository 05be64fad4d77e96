#pragma once

// Turning a removal a finding or item offers into a plan: the texts shown
// before it runs (summary, changes, how to recover) and the one change that
// carries it out (a move to the Trash, or an edit of a file after a backup).
// Planning reads only the target file and changes nothing on disk.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "base/os_error.h"
#include "base/result.h"
#include "records/removal.h"
#include "removal/guard.h"

namespace velorin {

struct PlannedChange {
  // Move the entry at `path` to the Trash.
  struct Trash {
    std::filesystem::path path;
  };
  // Copy the canonical file `path` to `backup`, then write `content` over
  // it. `old_text` is the text the plan was made from: the edit is made only
  // while the file still holds exactly it.
  struct Edit {
    std::filesystem::path path;
    std::string content;
    std::filesystem::path backup;
    std::string old_text;
  };
  std::variant<Trash, Edit> value;
};

// The plan as shown (`shown`, the reply of plan_removal) and the change it
// stands for, which never leaves the core.
struct PlannedRemoval {
  RemovalPlan shown;
  PlannedChange change;
};

// Plans the removal under the guard's path-safety rules; the error is one
// translated message. `backups` is the folder backups of edited files go to.
Result<PlannedRemoval, std::string> build_removal_plan(const Removal& removal,
                                                       const RemovalGuard& guard,
                                                       const std::filesystem::path& backups);

// "~/" and the rest with "/" separators for a path inside the home folder,
// otherwise the path as displayed.
std::string home_path_text(const std::filesystem::path& home, const std::filesystem::path& path);

// The whole text of the file at `path`, a resolved path: its folder is
// opened as judged and the file itself never followed when it is a link;
// or "cannot read {}: {}" (a text that is not valid UTF-8 or larger than
// the agents' files may be fails too).
Result<std::string, std::string> read_text_for_edit(const std::filesystem::path& path);

// backups / the first 12 hexadecimal digits of the SHA-256 of the old text /
// the file's name: edits of the same content share one backup.
std::filesystem::path backup_path(const std::filesystem::path& backups, std::string_view file_name,
                                  std::string_view old_text);

// The new text with every "\n" written as "\r\n" when the old text holds a
// "\r\n" anywhere.
std::string match_line_endings(std::string_view old_text, std::string_view new_text);

// The text without the lines first_line..last_line (counted from 1) and one
// blank line beside them: the one right after, else the one right before
// (never before line 1). Every other line keeps its own line end.
std::string remove_lines_with_blank(std::string_view text, std::size_t first_line,
                                    std::size_t last_line);

}  // namespace velorin
