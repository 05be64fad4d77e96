/*
 * Turns what the agents load from a project's skill, subagent, extension and hook folders into
 * items and findings. Each check goes through a fixed table of folders, lists each one, adds an
 * item per admitted entry and sums the folder up in one finding. Findings refer to their items by
 * position in the inspection's item list, so an item has to be added before a finding can name it.
 * Skills take two passes, because whether an agent misses a skill is known only once the skill
 * folders have all been read. Folders that cannot be read or hold too much are reported, and the
 * check goes on with the next one.
 */
#include "scan/project_entries.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "base/i18n.h"
#include "base/paths.h"
#include "base/text.h"
#include "harness/agent_names.h"
#include "harness/entry_description.h"
#include "scan/hosts.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;

struct SkillFolder {
  std::string_view folder;
  // Only the first agent_count slots are read. A folder with a single agent repeats its host to
  // fill the array, so going through the whole array would count that agent twice.
  std::array<Host, 2> agents;
  std::size_t agent_count;
};

// Where each agent reads project skills from.
constexpr std::array<SkillFolder, 4> kSkillFolders = {{
    {".claude/skills", {Host::Claude, Host::Omp}, 2},
    {".agents/skills", {Host::Codex, Host::Omp}, 2},
    {".codex/skills", {Host::Codex, Host::Codex}, 1},
    {".omp/skills", {Host::Omp, Host::Omp}, 1},
}};

struct SubagentFolder {
  std::string_view folder;
  Host agent;
  // Compared with the lower-cased entry name, so it has to be written in lower case here: ".md"
  // also takes "Reviewer.MD".
  std::string_view ending;  // empty: every entry counts
};

constexpr std::array<SubagentFolder, 3> kSubagentFolders = {{
    {".claude/agents", Host::Claude, ".md"},
    {".codex/agents", Host::Codex, ".toml"},
    {".omp/agents", Host::Omp, ""},
}};

// A folder whose entries become items of one kind, with no filter on their names. The kind also
// picks the finding's title, where anything but Hook is worded as an extension.
struct OmpFolder {
  std::string_view folder;
  ItemKind kind;
};

constexpr std::array<OmpFolder, 2> kOmpFolders = {{
    {".omp/extensions", ItemKind::Extension},
    {".omp/hooks", ItemKind::Hook},
}};

std::string join_names(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

// True only for a link whose target was not resolved; an entry that is no link gives false.
// Callers may therefore read entry.link without a further test once this has returned true.
bool dangling(const FolderEntry& entry) {
  return entry.link && !entry.link->resolved;
}

struct Skill {
  // An index rather than a pointer, so it stays right when the group is moved into the list of
  // groups. It holds only while the entries keep their order.
  std::size_t entry;     // in the group's entries
  std::size_t position;  // of its item
};

// One skill folder with the skills admitted from it. A group that is kept has at least one entry,
// and each of its entries has exactly one skill.
struct SkillGroup {
  const SkillFolder* folder;
  std::vector<Host> agents;
  std::vector<FolderEntry> entries;  // owns the entries the skills point at
  std::vector<Skill> skills;
};

// Per skill name: the agents of every folder holding it, and how many
// skills carry it.
struct NameReach {
  // Indexed by host_index: a skill "lint" found only in .claude/skills gives true, false, true,
  // for Claude, Codex and OMP.
  std::array<bool, 3> seen{};
  std::size_t count = 0;
};

// The slot of a host in the three-element arrays of NameReach and blind_spot_finding. A further
// host needs a case here and a larger size in both places, or it would share Claude's slot.
std::size_t host_index(Host host) {
  switch (host) {
    case Host::Claude:
      return 0;
    case Host::Codex:
      return 1;
    case Host::Omp:
      return 2;
  }
  return 0;
}

// Adds at most one finding for the group, naming the skills that some agent does not see in any
// folder. The reach must already cover this group's names, since at() throws for a name it lacks.
// A skill "lint" held only by .claude/skills gives the line that Codex does not see it; with a
// second copy in .agents/skills the three agents are reached and the skill is passed over.
void blind_spot_finding(ProjectInspection& inspection, const SkillGroup& group,
                        const std::map<std::string, NameReach>& reach) {
  std::array<bool, 3> missing_set{};
  std::vector<std::string> lines;
  std::vector<std::size_t> positions;
  bool only_here = true;
  for (const Skill& skill : group.skills) {
    const std::string& name = group.entries[skill.entry].name;
    const NameReach& r = reach.at(name);
    std::vector<Host> missing;
    for (Host host : kAllHosts) {
      if (!r.seen[host_index(host)]) missing.push_back(host);
    }
    // Skills that reach every agent leave here, before they can touch the title's agents, the
    // positions or only_here.
    if (missing.empty()) continue;
    // The title names the union over the skills, while each line names only the agents missing
    // that one skill.
    for (Host host : missing) missing_set[host_index(host)] = true;
    lines.push_back(translate("{}: not visible to {}", name, join_agent_names(missing)));
    positions.push_back(skill.position);
    // A name held by two folders can still be missing for an agent: "lint" in .claude/skills and
    // .omp/skills has count 2 and is not seen by Codex. The title may then not say that the skills
    // are only in this folder.
    if (r.count != 1) only_here = false;
  }
  if (lines.empty()) return;

  std::vector<Host> missing_agents;
  for (Host host : kAllHosts) {
    if (missing_set[host_index(host)]) missing_agents.push_back(host);
  }
  const std::string agents = join_agent_names(missing_agents);
  const std::string folder(group.folder->folder);
  PendingFinding finding =
      new_finding_draft(inspection.scope, FindingCategory::BlindSpot, Severity::Warning, folder);
  finding.title =
      only_here ? translate("{} cannot see {}'s skills: they are only in {}", agents,
                            inspection.name, folder)
                : translate("{} cannot see some skills in {}/{}", agents, inspection.name, folder);
  finding.detail = translate(
      "Claude Code reads project skills only from .claude/skills; Codex only from "
      ".agents/skills; OMP from both. In {}:\n{}\nTo share a skill with every host, keep it in "
      "one folder and link it from the other.",
      inspection.name, bullet_list(lines));
  add_finding_path(finding, inspection.folder / group.folder->folder, folder);
  add_project_finding(inspection, std::move(finding), positions);
}

}  // namespace

// Lists at most the bounded number of entries; the result's `more` tells the caller that the
// folder holds others. A failure is reported here and yields an empty listing, so callers need no
// error path of their own.
FolderEntries list_project_folder(ProjectInspection& inspection, const fs::path& folder) {
  auto listed = list_folder_entries(folder, kSourceEntryCount);
  if (!listed) {
    could_not_read_in_project(inspection, folder, relative_path_text(inspection.folder, folder),
                              listed.error().message());
    return {};
  }
  return std::move(listed).value();
}

// Adds the item of one entry and returns its position in the inspection's items, or nothing when
// `entries` refuses it. A refused entry leaves no trace: neither an item nor a broken link
// finding. An admitted dangling link gets its own Error finding besides the item.
std::optional<std::size_t> add_project_entry_item(ProjectInspection& inspection,
                                                  const FolderEntry& entry, ItemKind kind,
                                                  std::string name,
                                                  const std::vector<Host>& visible_to,
                                                  SourceEntries& entries) {
  const std::string rel = relative_path_text(inspection.folder, entry.path);
  const ItemOwner owner =
      classify_entry(*inspection.inputs.classification, entry.name, entry.link, inspection.folder);
  // The id joins the project's id and the path inside the project, so equal names in two folders
  // stay apart: project "apps/web" with .claude/skills/lint gives
  // "project:apps/web|.claude/skills/lint".
  Item item = new_item(
      "project:" + inspection.id + "|" + rel, kind, std::move(name), entry.path, entry.link, owner,
      entry_description(entry.path, kind, inspection.inputs.descriptions), visible_to);
  if (!entries.admit(item)) return std::nullopt;
  // Taken before the push, so it is the index the new item gets. Positions held by callers and
  // findings stay right only as long as items are appended, not removed or reordered.
  const std::size_t position = inspection.items.size();
  inspection.items.push_back(std::move(item));
  if (dangling(entry)) {
    PendingFinding finding =
        new_finding_draft(inspection.scope, FindingCategory::BrokenLink, Severity::Error, rel);
    finding.title = translate("Broken link in {}: {}", inspection.name, rel);
    finding.detail = translate(
        "{} is a link to {}, which does not exist. {} cannot load it. Fix or delete "
        "the link.",
        rel, path_text(entry.link->target), join_agent_names(visible_to));
    add_finding_path(finding, entry.path, rel);
    add_project_finding(inspection, std::move(finding), {position});
  }
  return position;
}

// Adds the warning for one project entry whose name is also a global one; the caller has already
// made that comparison. Only the exact word "subagent" selects the subagent texts, any other word
// is treated as a skill.
void name_clash_finding(ProjectInspection& inspection, const FolderEntry& entry,
                        std::size_t position, std::string_view kind_word) {
  const std::string rel = relative_path_text(inspection.folder, entry.path);
  const bool subagent = kind_word == "subagent";
  // The same form of the name that the caller looked up: the stem for a subagent, the whole entry
  // name for a skill.
  const std::string name = subagent ? entry_stem(entry.name) : entry.name;
  PendingFinding finding =
      new_finding_draft(inspection.scope, FindingCategory::NameClash, Severity::Warning, rel);
  if (subagent) {
    finding.title =
        translate("{} subagent '{}' has the same name as a global subagent", inspection.name, name);
    finding.detail = translate(
        "In {}, agents see two subagents called '{}': the global one and {}. Which one wins "
        "depends on the host. Rename one of them if they differ, or delete the project copy if "
        "it is the same.",
        inspection.name, name, rel);
  } else {
    finding.title =
        translate("{} skill '{}' has the same name as a global skill", inspection.name, name);
    finding.detail = translate(
        "In {}, agents see two skills called '{}': the global one and {}. Which one wins depends "
        "on the host. Rename one of them if they differ, or delete the project copy if it is the "
        "same.",
        inspection.name, name, rel);
  }
  add_finding_path(finding, entry.path, rel);
  add_project_finding(inspection, std::move(finding), {position});
}

// The first loop reads the folders, adds the items and reports what was left out. Then the reach
// is counted over all groups, and the last loop adds each group's findings: its skills, its blind
// spots, its name clashes. Judging blind spots within the first loop would call a skill missing
// that a later folder still provides.
void check_project_skills(ProjectInspection& inspection) {
  std::vector<SkillGroup> groups;
  for (const SkillFolder& folder : kSkillFolders) {
    SkillGroup group;
    // Points into the constant table, which outlives the groups. This relies on the loop variable
    // being a reference; a copy would be gone after the round.
    group.folder = &folder;
    group.agents.assign(folder.agents.begin(), folder.agents.begin() + folder.agent_count);
    FolderEntries listed = list_project_folder(inspection, inspection.folder / folder.folder);
    for (FolderEntry& entry : listed.entries) {
      // Skills are folders; a dangling link still counts, so it is reported.
      if (keep_folder_entry(ItemKind::Skill, group.agents, entry)) {
        group.entries.push_back(std::move(entry));
      }
    }
    // A listing that was cut short goes on even with nothing kept, so that the entries left unread
    // are still reported.
    if (group.entries.empty() && !listed.more) continue;
    const fs::path shown_folder = inspection.folder / folder.folder;
    // A fresh count for each folder, while the entry budget behind it is shared by the whole
    // inspection: a large folder can leave less for the later ones.
    SourceEntries entries(inspection.entry_budget);
    for (std::size_t i = 0; i < group.entries.size(); ++i) {
      const FolderEntry& entry = group.entries[i];
      const std::optional<std::size_t> position = add_project_entry_item(
          inspection, entry, ItemKind::Skill, entry.name, group.agents, entries);
      if (!position) {
        // Drops the refused entry and those after it, so that the group holds only entries with an
        // item. With the third entry refused, i is 2 and two entries stay. The reference `entry`
        // is no longer valid after this.
        group.entries.resize(i);
        break;
      }
      group.skills.push_back({i, *position});
    }
    // Must come before the report, which reads from `entries` whether anything was left out.
    if (listed.more) entries.left_unread();
    report_left_out_entries(inspection, entries, shown_folder, folder.folder);
    if (group.entries.empty()) continue;
    groups.push_back(std::move(group));
  }

  std::map<std::string, NameReach> reach;
  for (const SkillGroup& group : groups) {
    for (const Skill& skill : group.skills) {
      NameReach& r = reach[group.entries[skill.entry].name];
      for (Host host : group.agents) r.seen[host_index(host)] = true;
      // Counts the folders holding the name, since a folder cannot hold one name twice.
      ++r.count;
    }
  }

  const auto& global_names = inspection.inputs.global_skill_names;
  for (const SkillGroup& group : groups) {
    const std::string folder(group.folder->folder);
    std::vector<std::string> names;
    std::vector<std::size_t> positions;
    for (const Skill& skill : group.skills) {
      names.push_back(group.entries[skill.entry].name);
      positions.push_back(skill.position);
    }
    PendingFinding finding =
        new_finding_draft(inspection.scope, FindingCategory::ProjectSkills, Severity::Info, folder);
    finding.title =
        names.size() == 1
            ? translate("1 project skill in {}/{}", inspection.name, folder)
            : translate("{} project skills in {}/{}", names.size(), inspection.name, folder);
    // The note brings its own leading space because it follows the full stop directly; when it is
    // empty, the text keeps a single space there.
    const std::string note =
        folder == ".codex/skills"
            ? translate(" This is the deprecated Codex folder; Codex reads .agents/skills now.")
            : std::string();
    finding.detail = translate(
        "{} load these skills only inside {}: {}.{} Validate them once checked; Velorin flags the "
        "folder again when anything in it changes.",
        join_agent_names(group.agents), inspection.name, join_names(names), note);
    add_finding_path(finding, inspection.folder / group.folder->folder, folder);
    add_project_finding(inspection, std::move(finding), positions);

    blind_spot_finding(inspection, group, reach);

    if (global_names.empty()) continue;
    for (const Skill& skill : group.skills) {
      const FolderEntry& entry = group.entries[skill.entry];
      if (global_names.contains(entry.name)) {
        name_clash_finding(inspection, entry, skill.position, "skill");
      }
    }
  }
}

// Needs one pass only, as each folder serves a single agent and no reach is compared. Within a
// folder, broken link and name clash findings come before the finding that sums it up.
void check_project_subagents(ProjectInspection& inspection) {
  const auto& global_names = inspection.inputs.global_subagent_names;
  for (const SubagentFolder& folder : kSubagentFolders) {
    std::vector<FolderEntry> kept;
    FolderEntries listed = list_project_folder(inspection, inspection.folder / folder.folder);
    for (FolderEntry& entry : listed.entries) {
      if (folder.ending.empty() || lower_unicode(entry.name).ends_with(folder.ending)) {
        kept.push_back(std::move(entry));
      }
    }
    if (kept.empty() && !listed.more) continue;
    const std::vector<Host> agents{folder.agent};
    std::vector<std::string> names;
    std::vector<std::size_t> positions;
    SourceEntries entries(inspection.entry_budget);
    for (const FolderEntry& entry : kept) {
      // The item's name and the look-up among the global names both use the stem, so the file
      // ending plays no part in a clash.
      std::string name = entry_stem(entry.name);
      const std::optional<std::size_t> position =
          add_project_entry_item(inspection, entry, ItemKind::Subagent, name, agents, entries);
      // The first refusal ends the folder. The subagents admitted before it stay and are still
      // named in the finding.
      if (!position) break;
      if (global_names.contains(name)) name_clash_finding(inspection, entry, *position, "subagent");
      names.push_back(std::move(name));
      positions.push_back(*position);
    }
    if (listed.more) entries.left_unread();
    report_left_out_entries(inspection, entries, inspection.folder / folder.folder, folder.folder);
    // Nothing was admitted, so there is nothing to sum up; what was left out has been reported
    // just above.
    if (positions.empty()) continue;
    const std::string shown(folder.folder);
    PendingFinding finding = new_finding_draft(inspection.scope, FindingCategory::ProjectSubagents,
                                               Severity::Info, shown);
    finding.title =
        names.size() == 1
            ? translate("1 project subagent in {}/{}", inspection.name, shown)
            : translate("{} project subagents in {}/{}", names.size(), inspection.name, shown);
    finding.detail = translate(
        "{} can delegate to these subagents inside {}: {}. Validate them once checked; Velorin "
        "flags the folder again when anything in it changes.",
        join_agent_names(agents), inspection.name, join_names(names));
    add_finding_path(finding, inspection.folder / folder.folder, shown);
    add_project_finding(inspection, std::move(finding), positions);
  }
}

// Reports extensions and hooks alike as a ProjectHooks warning, where skills and subagents are
// only Info, because OMP runs the code in these folders. No entry is filtered out by name or type.
void check_project_omp_folders(ProjectInspection& inspection) {
  const std::vector<Host> omp{Host::Omp};
  for (const OmpFolder& folder : kOmpFolders) {
    const FolderEntries listed = list_project_folder(inspection, inspection.folder / folder.folder);
    const std::vector<FolderEntry>& entries = listed.entries;
    if (entries.empty() && !listed.more) continue;
    std::vector<std::string> names;
    std::vector<std::size_t> positions;
    SourceEntries admitted(inspection.entry_budget);
    for (const FolderEntry& entry : entries) {
      const std::optional<std::size_t> position =
          add_project_entry_item(inspection, entry, folder.kind, entry.name, omp, admitted);
      if (!position) break;
      // Kept in step with the names, and only for admitted entries, so the title lists exactly the
      // items the finding refers to.
      positions.push_back(*position);
      names.push_back(entry.name);
    }
    if (listed.more) admitted.left_unread();
    report_left_out_entries(inspection, admitted, inspection.folder / folder.folder, folder.folder);
    if (positions.empty()) continue;
    const std::string shown(folder.folder);
    PendingFinding finding = new_finding_draft(inspection.scope, FindingCategory::ProjectHooks,
                                               Severity::Warning, shown);
    finding.title = folder.kind == ItemKind::Hook
                        ? translate("OMP hooks in {}: {}", inspection.name, join_names(names))
                        : translate("OMP extensions in {}: {}", inspection.name, join_names(names));
    finding.detail = translate(
        "OMP loads the code in {} when working in this project. It can run anything and change "
        "how the agent behaves, so check it. Velorin flags the folder again when anything in it "
        "changes.",
        shown);
    add_finding_path(finding, inspection.folder / folder.folder, shown);
    add_project_finding(inspection, std::move(finding), positions);
  }
}

}  // namespace velorin
