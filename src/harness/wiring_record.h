#pragma once

// What the wiring created in the agents' folders, so that a clean-up can
// take back exactly that: a personal instruction file, a Codex config.toml,
// a collection folder or an agent's folder that was not there before the
// wiring made it. The record is a small file in the program's config
// folder, beside settings.json, changed as the other record files are
// (read, changed and written under its lock) by every process that wires.
// It is bookkeeping: it never decides whether a wiring pass succeeds.
// Beside each path it keeps the folder holding it as that resolved when
// the wiring made it (records written before that have none).
//
// The clean-up removes a recorded path only when it is still one of the
// places the wiring writes (a record written by someone else cannot name
// anything else), lies strictly inside the home folder and holds nothing
// now: a file with no byte but blanks and line ends, once the block and the
// merged settings are out, or an empty folder. What the user has filled
// since stays, and so does everything the user had before the wiring, the
// empty files among it.

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"
#include "base/result.h"

namespace velorin {

// The record's file name in the config folder.
inline constexpr const char* kWiringRecordName = "wiring-created.json";

// The places the wiring may create, each strictly inside `home`: its
// target files and collection folders with the folders above them, parents
// before what they hold.
std::vector<std::filesystem::path> wiring_creatable_paths(
    const std::filesystem::path& home, std::span<const std::filesystem::path> codex_homes);

// Which of `paths` exist now (a link counts, even a broken one).
std::vector<std::filesystem::path> existing_paths(std::span<const std::filesystem::path> paths);

// The recorded paths; a missing record is empty. A record that cannot be
// read or is not a list of paths is an error.
Result<std::vector<std::filesystem::path>, std::string> read_wiring_record(
    const std::filesystem::path& record);

// Brings the record up to date after a wiring pass: the paths of
// `creatable` that exist now but not in `before` are added, and the
// recorded ones that no longer exist are dropped (whatever stands there
// later was not made by this wiring). Written only when that changes it; a
// record that cannot be read or is not a list of paths counts as empty and
// is written anew. Fails only when the record cannot be written.
Status<std::string> note_created_paths(const std::filesystem::path& record,
                                       std::span<const std::filesystem::path> creatable,
                                       std::span<const std::filesystem::path> before);

// Removes, deepest first, each recorded path that is one of `creatable`
// and holds nothing now (see above). A path whose folder resolves as it did
// when the wiring made it is reached through that resolved folder (a link
// the user had placed before the wiring, like a ~/.claude kept with the
// dotfiles, is followed once, there); any other is reached from the home
// folder's descriptor one folder at a time, never through a link (a folder
// replaced by a link since leads where the wiring made nothing, and is left
// alone). The removed paths, or the first failure's message (what was
// removed before it stays removed). The record then keeps only the paths
// that still exist.
Result<std::vector<std::filesystem::path>, std::string> remove_created_paths(
    const std::filesystem::path& record, const std::filesystem::path& home,
    std::span<const std::filesystem::path> creatable);

// The record also keeps, beside the paths, what else a clean-up needs from
// the wiring (the Codex homes it reached, the Codex settings it replaced),
// each as a member of its own that every change of the record keeps.

// The member `key` of the record; null when the record or the member is
// missing. A record that cannot be read or is not an object is an error.
Result<json::Value, std::string> read_record_member(const std::filesystem::path& record,
                                                    std::string_view key);

// Changes the member `key` under the record's lock, against its current
// content: `change` gets the member (null when missing; a record that is
// not usable counts as empty) and tells whether it changed it; the record
// is written only then, a null member left out.
Status<std::string> change_record_member(const std::filesystem::path& record, std::string_view key,
                                         const std::function<bool(json::Value&)>& change);

}  // namespace velorin
