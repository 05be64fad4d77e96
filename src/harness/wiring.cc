/*
 * Links the harness's skills and subagents into the agents' folders, puts the managed block into
 * their instruction files and syncs the settings of each Codex home. wire_harness has two halves:
 * checks and reading come first, then link_entries, update_managed_block and sync_codex_settings
 * do the work through one shared WireContext, which carries the apply flag and record path and
 * collects the changes. The first error ends the run, so a failure in the second half leaves
 * earlier steps in place.
 */
#include "harness/wiring.h"

#include <cerrno>
#include <map>
#include <optional>
#include <system_error>

#include "base/i18n.h"
#include "base/os_error.h"
#include "base/text.h"
#include "harness/codex_settings.h"
#include "harness/managed_block.h"
#include "harness/subagent_names.h"
#include "harness/wiring_links.h"

namespace velorin {

namespace fs = std::filesystem;

// `apply` is not tested here, only handed on in the context, so the checks run and can fail
// whatever its value.
Result<std::vector<WiringChange>, std::string> wire_harness(const fs::path& harness,
                                                            const fs::path& home,
                                                            std::span<const fs::path> codex_homes,
                                                            bool apply, const fs::path& record) {
  // Unlike unwiring, which falls back to a normalised path, wiring needs a harness folder that
  // resolves.
  std::error_code ec;
  fs::path h = fs::canonical(harness, ec);
  if (ec) return Err{translate("The harness folder {} does not exist.", harness)};
  const fs::path skills = h / "skills";
  const fs::path agents = h / "codex" / "agents";
  WireContext context{h, {}, apply, record};

  // Nothing below changes anything, so a blocked folder or unreadable
  // instructions never leave a half-wired machine.
  const fs::path shared_skills = home / ".agents" / "skills";
  const fs::path claude_skills = home / ".claude" / "skills";
  if (auto ok = check_collection_folder(skills, shared_skills); !ok) return Err{ok.error()};
  if (auto ok = check_collection_folder(skills, claude_skills); !ok) return Err{ok.error()};
  for (const auto& codex_home : codex_homes) {
    if (auto ok = check_collection_folder(agents, codex_home / "agents"); !ok) {
      return Err{ok.error()};
    }
  }
  // Every entry's place, and every subagent's name, before the first
  // change: one clash must not leave one agent wired and the next not.
  if (auto ok = check_link_places(skills, shared_skills, true); !ok) return Err{ok.error()};
  if (auto ok = check_link_places(skills, claude_skills, true); !ok) return Err{ok.error()};
  // The harness's subagent names are read once, for the first Codex home.
  std::optional<std::map<std::string, fs::path>> subagent_names;
  // The name map is filled in the first round and reused after that. Without Codex homes it is
  // never read, so a problem with the subagent names cannot block wiring the skills.
  for (const auto& codex_home : codex_homes) {
    if (auto ok = check_link_places(agents, codex_home / "agents", false); !ok) {
      return Err{ok.error()};
    }
    if (!subagent_names) {
      auto named = harness_subagent_names(agents);
      if (!named) return Err{named.error()};
      subagent_names = std::move(*named);
    }
    if (auto ok = check_subagent_names(*subagent_names, agents, codex_home / "agents"); !ok) {
      return Err{ok.error()};
    }
  }
  const fs::path global = h / "instructions" / "global.md";
  auto instructions = read_regular_text(global);
  if (!instructions) return Err{file_error(FileOperation::Read, global, instructions.error())};
  if (!is_valid_utf8(*instructions)) {
    return Err{file_error(FileOperation::Read, global, os_error_text(EILSEQ))};
  }
  // A marker line inside the instructions would end up within the block and leave its bounds
  // ambiguous when it is later updated or removed.
  if (holds_managed_marker_line(*instructions)) {
    return Err{translate(
        "{} holds a line that is a Velorin block marker. Remove that line so that Velorin can wire "
        "the instructions.",
        global)};
  }
  // Built once, so each instruction file gets the same block.
  const std::string block = managed_block_text(*instructions);

  // The first two targets are used by position, so instruction_file_targets must return at least
  // two, in this order: 0 goes with the shared skills, 1 with the Claude skills. The Codex files
  // are addressed by their home below instead.
  const auto targets = instruction_file_targets(home, codex_homes);
  // The last argument matches the one given to check_link_places for the same folder: true for
  // skills, false for agents. Keep the two calls in step.
  if (auto ok = link_entries(context, skills, shared_skills, true); !ok) return Err{ok.error()};
  if (auto ok = update_managed_block(context, block, targets[0]); !ok) return Err{ok.error()};
  if (auto ok = link_entries(context, skills, claude_skills, true); !ok) return Err{ok.error()};
  if (auto ok = update_managed_block(context, block, targets[1]); !ok) return Err{ok.error()};
  // Each home is finished before the next begins, so an error leaves earlier homes fully wired and
  // later ones untouched.
  for (const auto& codex_home : codex_homes) {
    if (auto ok = update_managed_block(context, block, codex_home / "AGENTS.md"); !ok) {
      return Err{ok.error()};
    }
    if (auto ok = link_entries(context, agents, codex_home / "agents", false); !ok) {
      return Err{ok.error()};
    }
    if (auto ok = sync_codex_settings(context, codex_home / "config.toml"); !ok) {
      return Err{ok.error()};
    }
  }
  // `changes` is a member of a local, which a plain return would copy; hence the explicit move.
  return std::move(context.changes);
}

}  // namespace velorin
