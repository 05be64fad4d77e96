#pragma once

// Where the wiring goes and the links it keeps. Skills and Codex subagents
// are wired by symbolic links with absolute targets inside the canonical
// harness folder:
//
//   home/.agents/skills        one link per skill folder of h/skills
//   home/.claude/skills        one link per skill folder of h/skills
//   <codex home>/agents        one link per .toml file of h/codex/agents
//
// The three kinds of target folder are the "collection folders". The
// personal instruction files get the managed block (managed_block.h) and
// each Codex home's config.toml the managed settings (codex_settings.h).

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "harness/harness_files.h"

namespace velorin {

// The personal instruction files: home/.claude/CLAUDE.md,
// home/.omp/agent/AGENTS.md, then <codex home>/AGENTS.md for each Codex
// home in the given order.
std::vector<std::filesystem::path> instruction_file_targets(
    const std::filesystem::path& home, std::span<const std::filesystem::path> codex_homes);

// Nothing when `target` may receive links from `source`: it is missing (the
// first link creates it) or a real folder. Otherwise the translated reason:
// not a folder, a legacy collection link (to `source` itself) or any other
// collection link.
Status<std::string> check_collection_folder(const std::filesystem::path& source,
                                            const std::filesystem::path& target);

// A symbolic link found by `links_into`: the entry's name and its path.
struct NamedLink {
  std::string name;
  std::filesystem::path path;
  bool operator==(const NamedLink&) const = default;
};

// The symbolic links directly inside `folder` that lead into `base` (or to
// `base` itself), in byte order of their names. A link counts by the path it resolves
// to, or by the target it names when it resolves nowhere (so a link into a
// deleted harness folder still counts). A folder that cannot be listed
// gives none, as does a folder that is itself a link (its contents belong
// to where it points).
Result<std::vector<NamedLink>, std::string> links_into(const std::filesystem::path& folder,
                                                       const std::filesystem::path& base);

// The collection folder `target` held open for changes: its parent is
// resolved once (a link there, like a ~/.claude kept with the dotfiles, is
// followed), the folder itself is never opened through a link. With
// `create` missing folders are made. A failure is "Cannot read {}: {}" or
// "Cannot create {}: {}".
Result<CheckedFolder, std::string> hold_collection_folder(const std::filesystem::path& target,
                                                          bool create);

// Nothing when every entry of `source` (as `link_entries` takes them) can
// have its link in `target`: nothing stands in its place, or its link does.
// Otherwise the message `link_entries` would stop at. Changes nothing.
Status<std::string> check_link_places(const std::filesystem::path& source,
                                      const std::filesystem::path& target, bool folders);

// Brings the links of `target` in step with the entries of `source`: skill
// folders when `folders`, else regular files named "*.toml" (names starting
// with "." never count). Stale links (into `source` under a name no entry
// has) go first, in byte order; then each missing link is created, in
// byte order of the names. A hard link of an entry file is in step. Every
// change is appended to the context (and carried out only with `apply`);
// the first failure ends the call and what was done before it stays.
// Every change is made inside `target` as it was found: the folder is held
// open from before the first change, and a folder swapped for a link
// meanwhile receives nothing.
Status<std::string> link_entries(WireContext& context, const std::filesystem::path& source,
                                 const std::filesystem::path& target, bool folders);

}  // namespace velorin
