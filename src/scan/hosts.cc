/*
 * Builds the items and findings for the personal folders of the three agents. inspect_hosts sets
 * up one HostScan, tests which agent folders exist, records a finding for an absent agent, then
 * runs the checks for the shared skills folder and for the agents that are present. The checks
 * append to scan.items and scan.findings, and a finding refers to its items by their index, so
 * items already in the list must keep their place while the scan runs. The two checks here count
 * their entries in a SourceEntries that draws on the shared scan.entry_budget. At the end both
 * lists move into the result.
 */
#include "scan/hosts.h"

#include <glib.h>

#include <system_error>
#include <utility>

#include "base/i18n.h"
#include "base/text.h"
#include "harness/agent_names.h"
#include "harness/blocks.h"
#include "harness/entry_description.h"
#include "harness/short_texts.h"
#include "platform/file_kind.h"
#include "platform/file_read.h"
#include "platform/folder_listing.h"
#include "removal/guard.h"
#include "scan/host_files.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;

// Following links, as the agents do when they load a folder.
std::string file_name_text(const fs::path& path) {
  // For display: the conversion to UTF-8 can lose bytes, so this text must not be used to open the
  // file again.
  return lossy_utf8(path.filename().native());
}

std::string relative_text(const HostScan& scan, const fs::path& path) {
  return relative_path_text(scan.home, path);
}

std::string host_text(Host agent) {
  return std::string(host_label(agent));
}

}  // namespace

std::string kind_noun(ItemKind kind) {
  switch (kind) {
    case ItemKind::Instructions:
    case ItemKind::InstructionBlock:
      return translate("instruction");
    case ItemKind::Skill:
      return translate("skill");
    case ItemKind::Subagent:
      return translate("subagent");
    case ItemKind::Hook:
      return translate("hook");
    case ItemKind::Mcp:
      return translate("MCP server");
    case ItemKind::Setting:
      return translate("setting");
    case ItemKind::Rule:
      return translate("rule");
    case ItemKind::Extension:
      return translate("extension");
  }
  // Reached only when kind holds a value outside the enumerators. As the switch has no default
  // case, a compiler can warn when a new ItemKind has no word here.
  return {};
}

// The absent folder is also the finding's subject. The finding goes to record_finding and not to
// add_item_finding, because an absent agent has no item that it could belong to.
void host_missing_finding(HostScan& scan, Host agent, const fs::path& folder) {
  PendingFinding pending;
  pending.subject = relative_text(scan, folder);
  pending.category = FindingCategory::HostMissing;
  pending.severity = Severity::Info;
  pending.scope = FindingScope::global(agent);
  pending.title = translate("{} is not set up on this machine", host_label(agent));
  pending.detail = translate(
      "There is no {} folder, so {} has never run here or its settings were removed. Velorin "
      "has nothing to check for it on this machine. Validate this if that is expected.",
      home_relative_text(scan.home, folder), host_label(agent));
  pending.paths = {folder};
  record_finding(scan.findings, std::move(pending));
}

// Splits the file into blocks and makes an item for each until one is refused. A Velorin block
// gets no finding, a marked section of another tool gets a ForeignBlock finding of its own, and
// the unknown blocks of the file share one UnknownContent finding after the loop.
void check_personal_instructions(HostScan& scan, const fs::path& path, Host agent, ItemKind kind) {
  auto read = read_text_if_present(path, kInstructionFileLimit);
  // The read has three outcomes: an error is reported, an empty optional ends the check without a
  // finding, and a text goes on to be parsed.
  if (!read) {
    could_not_read(scan, agent, path, translate("a personal instruction file"),
                   read.error().message());
    return;
  }
  if (!*read) return;
  const std::string& text = **read;
  const std::string rel = relative_text(scan, path);
  const std::string shown = home_relative_text(scan.home, path);
  const std::string fname = file_name_text(path);
  const std::string label = host_text(agent);

  // These two lists grow together: unknown_items[i] is the index in scan.items of the item made
  // from unknown_blocks[i]. A block enters them only once its item is admitted.
  std::vector<InstructionBlock> unknown_blocks;
  std::vector<std::size_t> unknown_items;
  SourceEntries entries(scan.entry_budget);
  for (const InstructionBlock& block : parse_blocks(text)) {
    const std::string lines = line_span_label(block.first_line, block.last_line);
    std::string name;
    std::string key;
    ItemOwner owner;
    std::optional<Removal> removal;
    const BlockKind::Section* section = block.kind.section();
    if (block.kind.is_managed()) {
      name = translate("Velorin instructions");
      owner = {Owner::Velorin, std::nullopt};
      key = "velorin";
    } else if (section) {
      name = translate("{}'s '{}' section", section->name, section->kind);
      owner = {Owner::ThirdParty, section->name};
      key = section->name + ":" + section->kind;
      // A section without an end marker runs to the end of the file, so no removal is offered for
      // it, neither on the item nor on the finding.
      if (block.closed) removal = Removal::block(path_text(path), section->name, section->kind);
    } else {
      name = translate("Unknown text ({})", lines);
      owner = {Owner::Unknown, std::nullopt};
      key = "unknown:" + std::to_string(block.first_line);
    }
    // A block without a line of text is described by its place alone, not
    // with a colon that leads nowhere.
    const std::string first_line = first_text_line(block.text).value_or("");
    std::string description =
        first_line.empty() ? translate("{} of {}", capitalize_first(lines), fname)
                           : translate("{} of {}: {}", capitalize_first(lines), fname, first_line);
    Item item = new_item("global|" + rel + "#" + key, kind, std::move(name), path, std::nullopt,
                         owner, std::move(description), {agent});
    item.removal = removal;
    // A refused item never reaches scan.items, and the blocks after it are not looked at. The code
    // after the loop still runs, so the unknown blocks admitted so far keep their finding.
    if (!entries.admit(item)) break;
    // Taken before the push, so it is the index the new item is about to get. Taken after it, the
    // number would be one too high.
    const std::size_t position = scan.items.size();
    scan.items.push_back(std::move(item));

    if (block.kind.is_unknown()) {
      unknown_blocks.push_back(block);
      unknown_items.push_back(position);
    } else if (section) {
      PendingFinding pending;
      pending.subject = rel + "#" + section->name + ":" + section->kind;
      pending.category = FindingCategory::ForeignBlock;
      pending.severity = Severity::Warning;
      pending.scope = FindingScope::global(agent);
      pending.title = translate("{} adds instructions to {}'s personal file", section->name, label);
      // The note brings its own leading space, because the detail puts {5} directly after a full
      // stop. For a closed block it is empty and leaves no stray space.
      const std::string open_note =
          block.closed
              ? std::string()
              : " " + translate("Its end marker is missing, so it runs to the end of the file.");
      pending.detail = translate(
          "The '{0}' section ({1}) in {2} was written by {3}, not by Velorin. {4} loads it in "
          "every session, next to the Velorin foundations.{5} Validate it if you want it there; "
          "otherwise remove the section (and stop {3} from writing it back).",
          section->kind, lines, shown, section->name, label, open_note);
      pending.paths = {path};
      // Only the section's own text goes in, not the whole file, so an edit in another block
      // leaves this input as it was.
      pending.hash_inputs = {text_input(section->name + ":" + section->kind, block.text)};
      pending.removal = removal;
      add_item_finding(scan, std::move(pending), {position});
    }
  }

  // Must stay above the early return below: a file without unknown text can have left-out blocks
  // too.
  report_left_out_entries(scan, entries, agent, path, translate("a personal instruction file"));
  if (unknown_blocks.empty()) return;
  std::string joined;
  for (std::size_t i = 0; i < unknown_blocks.size(); ++i) {
    // A separator no text of a file can hold on its own line by accident.
    if (i > 0) joined += std::string_view("\n\0\n", 3);
    // Trimming keeps blank space around a block out of the hash input, so an added empty line at
    // its edge does not count as a change.
    joined += trim_unicode(unknown_blocks[i].text);
  }
  PendingFinding pending;
  pending.subject = rel + "#unknown";
  pending.category = FindingCategory::UnknownContent;
  pending.severity = Severity::Warning;
  pending.scope = FindingScope::global(agent);
  pending.title = translate("Unknown text in {}'s personal instructions", label);
  pending.detail = translate(
      "{} has text outside the Velorin block and outside any marked block ({}). Nothing manages "
      "it, and {} loads it in every session. Move what you want to keep into Velorin or a "
      "project, then delete it here; or validate it.",
      shown, join_list(block_line_labels(unknown_blocks)), label);
  pending.paths = {path};
  pending.hash_inputs = {text_input("unknown", joined)};
  add_item_finding(scan, std::move(pending), unknown_items);
}

// Decides before an item is built, so a dropped entry takes nothing from the entry budget.
bool keep_folder_entry(ItemKind kind, const std::vector<Host>& visible, const FolderEntry& entry) {
  if (kind == ItemKind::Skill) {
    // A link with a missing target would fail the folder test below, and check_entry_folder could
    // then not report it as broken.
    if (entry.link && !entry.link->resolved) return true;
    return is_folder_following_links(entry.path);
  }
  // Only the name is tested, in lower case: for Claude "Review.MD" is kept and "notes.txt" is
  // dropped. With more than one visible agent the name is not tested at all.
  if (kind == ItemKind::Subagent && visible.size() == 1) {
    const std::string lower = lower_unicode(entry.name);
    switch (visible[0]) {
      case Host::Claude:
        return lower.ends_with(".md");
      case Host::Codex:
        return lower.ends_with(".toml");
      case Host::Omp:
        return true;
    }
  }
  return true;
}

namespace {

std::string item_name(ItemKind kind, const std::vector<Host>& visible, const FolderEntry& entry,
                      const EntryTexts& texts) {
  if (kind != ItemKind::Subagent) return entry.name;
  // Codex knows a subagent by the `name` inside it, which is the name that
  // clashes.
  if (visible == std::vector<Host>{Host::Codex} && texts.codex_name) {
    // This name comes from inside the entry and not from the file system, so its length has to be
    // limited here.
    return shorten_text(*texts.codex_name, 300);
  }
  // A Codex subagent without a name inside ends here too, next to the subagents of the other
  // agents.
  return entry_stem(entry.name);
}

}  // namespace

// Lists the folder, drops what keep_folder_entry refuses and makes an item for each admitted
// entry. `visible` goes into the items and sets the wording of the details, while `finding_agent`
// sets the scope of the findings, so it can be empty although two agents load the folder.
void check_entry_folder(HostScan& scan, const fs::path& folder, ItemKind kind,
                        const std::vector<Host>& visible, std::optional<Host> finding_agent,
                        std::optional<std::string> extra) {
  const std::string folder_shown = home_relative_text(scan.home, folder);
  auto listed = list_folder_entries(folder, kSourceEntryCount);
  if (!listed) {
    could_not_read(scan, finding_agent, folder, folder_shown, listed.error().message());
    return;
  }
  // The space in front lets the sentence follow the full stop in the detail texts; without an
  // extra sentence nothing is added.
  const std::string extra_text = extra ? " " + *extra : std::string();
  const std::string agents = join_agent_names(visible);
  SourceEntries entries(scan.entry_budget);
  for (const FolderEntry& entry : listed->entries) {
    if (!keep_folder_entry(kind, visible, entry)) continue;
    const ItemOwner owner = scan.owners.entry(entry.name, entry.link);
    EntryTexts texts = entry_texts(entry.path, kind, scan.descriptions);
    std::string name = item_name(kind, visible, entry, texts);
    const std::string rel = relative_text(scan, entry.path);
    Item item = new_item("global|" + rel, kind, name, entry.path, entry.link, owner,
                         std::move(texts.description), visible);
    // An entry of Velorin's gets no removal. The finding copies this value, so a broken Velorin
    // link is reported without one as well.
    if (owner.owner != Owner::Velorin) item.removal = Removal::trash(path_text(entry.path));
    if (!entries.admit(item)) break;
    // Copied now, because the push below moves the item away while the finding still needs its
    // removal.
    const std::optional<Removal> removal = item.removal;
    const std::size_t position = scan.items.size();
    scan.items.push_back(std::move(item));

    const std::string noun = kind_noun(kind);
    PendingFinding pending;
    pending.subject = rel;
    pending.scope = FindingScope::global(finding_agent);
    pending.removal = removal;
    // Tested before the owner, so a broken link is an error even for an entry of Velorin's. An
    // unbroken Velorin entry ends at the `continue` below: it is listed as an item and gets no
    // finding.
    if (entry.link && !entry.link->resolved) {
      pending.category = FindingCategory::BrokenLink;
      pending.severity = Severity::Error;
      pending.title = translate("Broken link: {} points to a missing target",
                                home_relative_text(scan.home, entry.path));
      pending.detail = translate(
          "This {} is a link to {}, which does not exist. {} cannot load it. If it is a Velorin "
          "entry, run the Velorin sync; otherwise delete the link.",
          noun, path_text(entry.link->target), agents);
    } else if (owner.owner == Owner::Velorin) {
      continue;
    } else {
      pending.category = FindingCategory::ForeignEntry;
      pending.severity = Severity::Warning;
      pending.title = translate("{} '{}' in {} is not from Velorin", capitalize_first(noun), name,
                                folder_shown);
      const std::string source = owner_label(owner.owner, owner.label);
      // Two full sentences instead of one with a swapped verb, so each can be translated whole:
      // one agent "loads" the entry, several "load" it.
      pending.detail =
          visible.size() == 1
              ? translate(
                    "{} loads it in every session, next to the Velorin foundations. It "
                    "comes from {}.{} Validate it if you want it there; otherwise remove it.",
                    agents, source, extra_text)
              : translate(
                    "{} load it in every session, next to the Velorin foundations. It comes "
                    "from {}.{} Validate it if you want it there; otherwise remove it.",
                    agents, source, extra_text);
    }
    add_finding_path(pending, entry.path, rel);
    add_item_finding(scan, std::move(pending), {position});
  }
  // The listing stopped at its own limit, so there are entries this loop never saw. That has to be
  // noted before the report below is made.
  if (listed->more) entries.left_unread();
  report_left_out_entries(scan, entries, finding_agent, folder, folder_shown);
}

HostInspection inspect_hosts(const fs::path& home, const std::vector<fs::path>& codex_homes,
                             OwnerRules owners, bool withhold_hidden_hashes,
                             ScanEntryBudget* entry_budget, DescriptionMemo* descriptions) {
  HostScan scan{FindingList{}, {}, home, std::move(owners), entry_budget, descriptions};
  // Set before the first check, because findings are recorded from the host_missing_finding calls
  // onwards.
  if (withhold_hidden_hashes) scan.findings.withhold_hidden_hashes();
  HostInspection result;

  const fs::path claude = home / ".claude";
  const fs::path omp = home / ".omp";
  const fs::path omp_agent = omp / "agent";
  const bool claude_present = is_folder_following_links(claude);
  const bool omp_present = is_folder_following_links(omp);
  // Holds a value for each Codex home, absent ones included, so that codex_present[i] answers for
  // codex_homes[i] in the loop further down.
  std::vector<bool> codex_present;
  for (const fs::path& codex_home : codex_homes) {
    codex_present.push_back(is_folder_following_links(codex_home));
  }
  // One present home is enough: with {false, true} Codex counts as installed and gets no missing
  // finding. An empty list of homes counts as not installed.
  const bool codex_installed =
      std::find(codex_present.begin(), codex_present.end(), true) != codex_present.end();

  result.hosts[0] = {claude_present, {path_text(claude)}};
  result.hosts[1].installed = codex_installed;
  for (const fs::path& codex_home : codex_homes)
    result.hosts[1].homes.push_back(path_text(codex_home));
  // Presence is judged by ~/.omp, but the home shown is the agent folder inside it, where the
  // files checked below lie.
  result.hosts[2] = {omp_present, {path_text(omp_agent)}};

  if (!claude_present) host_missing_finding(scan, Host::Claude, claude);
  if (!omp_present) host_missing_finding(scan, Host::Omp, omp);
  if (!codex_installed) host_missing_finding(scan, Host::Codex, home / ".codex");

  // Runs whether or not an agent is installed. Two agents load this folder, so its findings are
  // not tied to either of them.
  check_entry_folder(scan, home / ".agents/skills", ItemKind::Skill, {Host::Codex, Host::Omp},
                     std::nullopt, std::nullopt);

  if (claude_present) {
    const std::vector<Host> visible{Host::Claude};
    check_personal_instructions(scan, claude / "CLAUDE.md", Host::Claude,
                                ItemKind::InstructionBlock);
    check_entry_folder(scan, claude / "skills", ItemKind::Skill, visible, Host::Claude,
                       std::nullopt);
    check_entry_folder(scan, claude / "agents", ItemKind::Subagent, visible, Host::Claude,
                       std::nullopt);
    check_claude_settings(scan, claude / "settings.json");
    check_claude_user_servers(scan, home / ".claude.json");
  }

  // Each present home gets the full set of checks. They draw on the same budget, so an earlier
  // home can leave less for a later one.
  for (std::size_t i = 0; i < codex_homes.size(); ++i) {
    if (!codex_present[i]) continue;
    const fs::path& h = codex_homes[i];
    const std::vector<Host> visible{Host::Codex};
    check_personal_instructions(scan, h / "AGENTS.md", Host::Codex, ItemKind::InstructionBlock);
    check_personal_instructions(scan, h / "AGENTS.override.md", Host::Codex,
                                ItemKind::InstructionBlock);
    // The extra sentence appears in ForeignEntry details only; a broken link in this folder is
    // reported without it.
    check_entry_folder(
        scan, h / "skills", ItemKind::Skill, visible, Host::Codex,
        translate("This is the deprecated Codex skills folder; personal skills belong in "
                  "~/.agents/skills."));
    check_entry_folder(scan, h / "agents", ItemKind::Subagent, visible, Host::Codex, std::nullopt);
    check_codex_hooks(scan, h / "hooks.json");
    check_codex_config(scan, h / "config.toml");
    check_codex_rules(scan, h / "rules");
  }

  if (omp_present) {
    const std::vector<Host> visible{Host::Omp};
    check_personal_instructions(scan, omp_agent / "AGENTS.md", Host::Omp,
                                ItemKind::InstructionBlock);
    // Goes through the same block parsing as AGENTS.md; the kind only changes how the items are
    // classed.
    check_personal_instructions(scan, omp_agent / "RULES.md", Host::Omp, ItemKind::Rule);
    check_entry_folder(scan, omp_agent / "skills", ItemKind::Skill, visible, Host::Omp,
                       std::nullopt);
    check_entry_folder(scan, omp_agent / "agents", ItemKind::Subagent, visible, Host::Omp,
                       std::nullopt);
    check_entry_folder(scan, omp_agent / "extensions", ItemKind::Extension, visible, Host::Omp,
                       std::nullopt);
    check_entry_folder(scan, omp_agent / "hooks", ItemKind::Hook, visible, Host::Omp, std::nullopt);
    check_omp_servers(scan, omp_agent / "mcp.json");
    check_omp_settings_file(scan, omp_agent / "config.yml");
    check_omp_settings_file(scan, omp_agent / "settings.json");
  }

  // From here on scan has given its lists away, so a further check must be added above this line.
  result.items = std::move(scan.items);
  result.findings = std::move(scan.findings);
  return result;
}

}  // namespace velorin
