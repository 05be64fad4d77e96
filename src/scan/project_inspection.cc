/*
 * Inspects one project folder and turns what it finds into a project record and a list of
 * findings. inspect_project drives the work: it computes the CLAUDE.md chain once, runs the checks
 * over one shared ProjectInspection that gathers items and findings, then takes the git state and
 * version and moves it all into the result. Instruction files are reduced line by line to an
 * InstructionSummary, and ReadTexts keeps these summaries so that the Claude Code check, which
 * runs after the instruction check, can reuse them. A file that cannot be read ends up as a
 * finding or as an absent value, and the inspection goes on.
 */
#include "scan/project_inspection.h"

#include <array>
#include <map>
#include <span>
#include <system_error>
#include <utility>

#include "base/i18n.h"
#include "base/parse_limit.h"
#include "base/parse_memory.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/toml.h"
#include "git/git_state.h"
#include "harness/agent_names.h"
#include "harness/file_readers.h"
#include "harness/short_texts.h"
#include "platform/file_kind.h"
#include "platform/file_read.h"
#include "scan/hash_budget.h"
#include "scan/project_configs.h"
#include "scan/project_entries.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;

// `name` is a path relative to the project folder; it also serves as the item's label, as part of
// its id and as the key of its findings, so changing one changes those ids.
struct InstructionFile {
  std::string_view name;
  ItemKind kind;
};

// In the order they are inspected.
constexpr std::array<InstructionFile, 7> kInstructionFiles = {{
    {"AGENTS.md", ItemKind::Instructions},
    {"AGENTS.override.md", ItemKind::Instructions},
    {"CLAUDE.md", ItemKind::Instructions},
    {".claude/CLAUDE.md", ItemKind::Instructions},
    {"CLAUDE.local.md", ItemKind::Instructions},
    {".omp/AGENTS.md", ItemKind::Instructions},
    {".omp/RULES.md", ItemKind::Rule},
}};

// AGENTS.md reaches Claude Code only when no CLAUDE.md stands in its way.
std::vector<Host> readers_of(std::string_view name, bool claude_chain_empty) {
  if (name == "AGENTS.md") {
    if (claude_chain_empty) return {Host::Claude, Host::Codex, Host::Omp};
    return {Host::Codex, Host::Omp};
  }
  if (name == "AGENTS.override.md") return {Host::Codex};
  if (name == "CLAUDE.md") return {Host::Claude, Host::Omp};
  if (name == ".claude/CLAUDE.md" || name == "CLAUDE.local.md") return {Host::Claude};
  // What is left of kInstructionFiles are the two .omp files. A name added to that table without a
  // branch here would be credited to OMP alone.
  return {Host::Omp};
}

struct OtherTool {
  std::string_view name;
  std::string_view tool;
};

// Each name is looked up by itself, so a project holding both .cursor and .cursorrules gets two
// findings for the same tool.
constexpr std::array<OtherTool, 10> kOtherTools = {{
    {".gemini", "Gemini CLI"},
    {"GEMINI.md", "Gemini CLI"},
    {".cursor", "Cursor"},
    {".cursorrules", "Cursor"},
    {".windsurf", "Windsurf"},
    {".windsurfrules", "Windsurf"},
    {".clinerules", "Cline"},
    {".github/copilot-instructions.md", "GitHub Copilot"},
    {".hermes.md", "Hermes"},
    {".continue", "Continue"},
}};

// The link's details, or none. A failed inspection of the link also gives none, so callers then
// treat the path as an ordinary file.
std::optional<LinkInfo> link_of(const fs::path& path) {
  auto link = inspect_link(path);
  if (!link) return std::nullopt;
  return std::move(link).value();
}

// The words of a text split at Unicode white space.
std::vector<std::string_view> split_words(std::string_view text) {
  // The words are views into `text`, which has to outlive them.
  std::vector<std::string_view> words;
  std::size_t i = 0;
  std::size_t word_start = std::string_view::npos;
  while (i < text.size()) {
    std::size_t n = utf8_sequence_length(text, i);
    // A byte that starts no valid UTF-8 sequence is stepped over as a single character; with a
    // step of 0 the loop would not end.
    if (n == 0) n = 1;
    // One character is white exactly when trimming it leaves nothing, so words split at the same
    // characters that trim_unicode strips.
    const bool white = trim_unicode(text.substr(i, n)).empty();
    if (white && word_start != std::string_view::npos) {
      words.push_back(text.substr(word_start, i - word_start));
      word_start = std::string_view::npos;
    } else if (!white && word_start == std::string_view::npos) {
      word_start = i;
    }
    i += n;
  }
  // A word that runs to the end of the text has no white space after it to close it, so it is
  // added here.
  if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
  return words;
}

bool starts_with_any(std::string_view line, std::string_view chars) {
  return !line.empty() && chars.find(line.front()) != std::string_view::npos;
}

std::string relative_text(const ProjectInspection& inspection, const fs::path& path) {
  return relative_path_text(inspection.folder, path);
}

std::string join_texts(const std::vector<std::string>& texts) {
  return join_list(std::span<const std::string>(texts));
}

// What one instruction file's lines may hold at once: a real line takes a
// few hundred bytes; the rest of a longer one is not looked at.
constexpr std::size_t kHeldLine = 64 * 1024;
// The "@...agents.md" imports of one file kept: a real file has one.
constexpr std::size_t kKeptImports = 64;

// Whether the line holds anything but "@" imports and a comment.
bool has_claude_only_text(std::string_view raw) {
  std::string_view line = trim_unicode(raw);
  if (line.empty()) return false;
  // Only a comment that opens and closes on this same line is passed over; each line is judged
  // without knowledge of the ones before it.
  if (line.size() > 3 && line.starts_with("<!--") && line.ends_with("-->")) return false;
  for (std::string_view word : split_words(line)) {
    // One word without "@" is enough: "@AGENTS.md" alone gives false, "@AGENTS.md and be brief"
    // gives true because of "and". split_words yields no empty words, so front() is valid.
    if (word.front() != '@') return true;
  }
  return false;
}

// The devices line of an AGENTS.md (devices_line), found line by line.
class DevicesScan {
 public:
  // Takes the lines in file order. Looking waits for the label, Joining appends what follows, and
  // Done ignores the rest, so only the first labelled line counts. For example, "Devices: Mac,"
  // followed by "Linux box" and an empty line gives "Mac, Linux box".
  void line(std::string_view raw) {
    if (state_ == State::Done) return;
    std::string_view line = trim_unicode(raw);
    if (state_ == State::Joining) {
      // The size is tested before the line is added, so the joined text can pass kHeldLine by the
      // last line added but does not grow further. Without this bound, a file with no empty line
      // after the label would be held almost whole.
      if (line.empty() || starts_with_any(line, "#*->|") || devices_.size() > kHeldLine) {
        state_ = State::Done;
        return;
      }
      devices_ += ' ';
      devices_ += line;
      return;
    }
    std::string_view rest;
    if (line.starts_with("Devices:")) {
      // 8 is the length of "Devices:" and 13 below that of "Dispositivos:"; both labels are
      // matched with their exact letter case and only at the start of the trimmed line.
      rest = line.substr(8);
    } else if (line.starts_with("Dispositivos:")) {
      rest = line.substr(13);
    } else {
      return;
    }
    devices_ = trim_unicode(rest);
    state_ = State::Joining;
  }

  // Ends the scan and hands the text over, which is why it is callable only on an rvalue. A file
  // that ends while still Joining counts as found, and a bare "Devices:" gives an empty string
  // rather than none.
  std::optional<std::string> take() && {
    if (state_ == State::Looking) return std::nullopt;
    return std::move(devices_);
  }

 private:
  enum class State { Looking, Joining, Done };
  State state_ = State::Looking;
  std::string devices_;
};

// What the checks take of one instruction file, gathered as it is read:
// nothing else of it is held.
struct InstructionSummary {
  std::optional<std::string> first_line;  // first_text_line
  std::optional<std::string> devices;     // devices_line
  // The words "@...agents.md" (any letter case) in it, the first kKeptImports.
  std::vector<std::string> agents_imports;
  bool claude_only_text = false;  // has_claude_only_text
};

// Folds one line into the summary. The first text line and the Claude-only flag are settled by the
// first line that provides them and are not computed again, while the devices scan has to see each
// line because it depends on their order.
void summarize_line(InstructionSummary& summary, DevicesScan& devices, std::string_view line) {
  if (!summary.first_line) summary.first_line = first_text_line(line);
  devices.line(line);
  if (!summary.claude_only_text) summary.claude_only_text = has_claude_only_text(line);
  // The search for "@" spares most lines the splitting into words. The count is tested again
  // inside the loop, since a single line can hold enough imports to reach kKeptImports.
  if (summary.agents_imports.size() < kKeptImports && line.find('@') != std::string_view::npos) {
    for (std::string_view word : split_words(line)) {
      if (word.size() < 2 || word.front() != '@') continue;
      // Only the ending is compared, so "@docs/Agents.md" is kept too, as "docs/Agents.md" in its
      // own letter case. imports_agents later decides whether the path really is the project's
      // file.
      if (!lower_unicode(word.substr(1)).ends_with("agents.md")) continue;
      if (summary.agents_imports.size() == kKeptImports) break;
      summary.agents_imports.emplace_back(word.substr(1));
    }
  }
}

// Whether one of the imports, read in `chain_file`, names the project's
// AGENTS.md.
bool imports_agents(const std::vector<std::string>& imports, const fs::path& chain_file,
                    const fs::path& agents, const fs::path& home) {
  // `agents` must already be normalised, since only the import's side is normalised here.
  for (const std::string& rest : imports) {
    fs::path target = expand_home(rest, home);
    // A relative import starts at the folder of the file that holds it, not at the project:
    // "@AGENTS.md" in .claude/CLAUDE.md means .claude/AGENTS.md and so does not match the
    // project's AGENTS.md.
    if (!target.is_absolute()) target = chain_file.parent_path() / target;
    if (same_path_ignore_case(normalize_path(target), agents)) return true;
  }
  return false;
}

using ReadResult = Result<std::optional<InstructionSummary>, FileReadError>;

// The project's instruction files as read once, by their normalised path
// (the Claude Code check looks at CLAUDE.md files of the project folder
// again) and by the file read (several names may lead to one file).
struct ReadTexts {
  // Holds each outcome, missing files and read errors included, so a file known to have failed is
  // not tried again.
  std::map<fs::path, ReadResult> by_path;
  // Holds successful reads only, so a failure under one name does not stop another name from being
  // tried.
  std::map<FileId, InstructionSummary> by_file;
};

// Reads the file line by line, the memory it holds meanwhile reserved from
// the parses' common pool.
ReadResult read_instruction_file(const fs::path& path, ReadTexts& texts) {
  // Looked up before any memory is reserved: a file already read under another name, such as a
  // CLAUDE.md linked to AGENTS.md, costs neither a second read nor a share of the pool.
  if (const auto id = regular_file_id(path)) {
    if (auto seen = texts.by_file.find(*id); seen != texts.by_file.end()) {
      return std::optional<InstructionSummary>(seen->second);
    }
  }
  // Has to stay a named local: the reservation lasts as long as this object, which must cover the
  // whole read below.
  const ParseShare held = parse_memory_pool().reserve(2 * kHeldLine, 0);
  InstructionSummary summary;
  DevicesScan devices;
  auto read =
      read_lines_if_present(path, kInstructionFileLimit, kHeldLine,
                            [&](std::string_view line) { summarize_line(summary, devices, line); });
  if (!read) return Err{std::move(read.error())};
  // A missing file is a success with an empty value, which callers skip silently; only a real read
  // failure becomes an error and then a finding.
  if (!*read) return std::optional<InstructionSummary>();
  summary.devices = std::move(devices).take();
  // Filed under the id that the read itself returned, not the one looked up above, so the summary
  // belongs to the file whose lines were read. The summary is copied here because the return below
  // moves it.
  texts.by_file.insert_or_assign(**read, summary);
  return std::optional<InstructionSummary>(std::move(summary));
}

// Makes one item and one finding for each instruction file present, and sets `devices` from
// AGENTS.md. It also fills `texts`, which check_claude_follows_agents reads afterwards.
void check_instruction_files(ProjectInspection& inspection, const std::vector<fs::path>& chain,
                             std::optional<std::string>& devices, ReadTexts& texts) {
  for (const InstructionFile& file : kInstructionFiles) {
    const fs::path path = inspection.folder / file.name;
    // The reference stays valid while later files are added, since inserting into a std::map does
    // not move its existing nodes.
    const ReadResult& read =
        texts.by_path.insert_or_assign(normalize_path(path), read_instruction_file(path, texts))
            .first->second;
    if (!read) {
      could_not_read_in_project(inspection, path, file.name, read.error().message());
      continue;
    }
    if (!read.value()) continue;
    const InstructionSummary& text = *read.value();

    const std::optional<LinkInfo> link = link_of(path);
    const ItemOwner owner =
        classify_entry(*inspection.inputs.classification, file.name, link, inspection.folder);
    // The chain also covers parent folders, so a CLAUDE.md further up is enough to take Claude
    // Code off the readers of this AGENTS.md.
    std::vector<Host> readers = readers_of(file.name, chain.empty());
    const std::string agents = join_agent_names(readers);
    Item item = new_item("project:" + inspection.id + "|" + std::string(file.name), file.kind,
                         std::string(file.name), path, link, owner, text.first_line, readers);
    SourceEntries entries(inspection.entry_budget);
    // An item that the entry budget refuses gets none of the findings below, as they would have no
    // item to point at; for AGENTS.md the devices are then left unset too.
    if (!entries.admit(item)) {
      report_left_out_entries(inspection, entries, path, file.name);
      continue;
    }
    // Taken before the push, so it is the index the new item is about to get. The findings below
    // are tied to the item by this number.
    const std::size_t position = inspection.items.size();
    inspection.items.push_back(std::move(item));

    PendingFinding finding =
        new_finding_draft(inspection.scope, FindingCategory::ProjectInstructions, Severity::Info,
                          std::string(file.name));
    finding.title =
        translate("{} overrides the global foundations in {}", file.name, inspection.name);
    // The two texts differ only in "loads" and "load". Whole sentences are kept for each case
    // because every one is translated as a unit.
    finding.detail =
        readers.size() == 1
            ? translate(
                  "{} loads {} when working in {}. Rules in it win over the Velorin "
                  "foundations inside this project. Validate it once you agree with what "
                  "it changes; Velorin flags it again when it changes.",
                  agents, file.name, inspection.name)
            : translate(
                  "{} load {} when working in {}. Rules in it win over the Velorin "
                  "foundations inside this project. Validate it once you agree with what "
                  "it changes; Velorin flags it again when it changes.",
                  agents, file.name, inspection.name);
    add_finding_path(finding, path, file.name);
    add_project_finding(inspection, std::move(finding), {position});

    if (file.name != "AGENTS.md") continue;
    devices = text.devices;
    // Tests whether a devices line was found, not whether it names anything: an empty string also
    // passes and brings no MissingDevices finding.
    if (devices) continue;
    PendingFinding missing = new_finding_draft(inspection.scope, FindingCategory::MissingDevices,
                                               Severity::Info, "AGENTS.md");
    missing.title =
        translate("AGENTS.md in {} does not say which devices it runs on", inspection.name);
    missing.detail = translate(
        "Velorin projects state their devices on a line starting with 'Devices:' (or "
        "'Dispositivos:'), so agents know where the code has to run. Add one, or validate this if "
        "the project does not need it.");
    add_finding_path(missing, path, "AGENTS.md");
    add_project_finding(inspection, std::move(missing), {position});
  }
}

// Whether Claude Code, which reads the CLAUDE.md chain instead of AGENTS.md,
// still gets the project's AGENTS.md rules.
void check_claude_follows_agents(ProjectInspection& inspection, const std::vector<fs::path>& chain,
                                 ReadTexts& texts) {
  const fs::path agents = inspection.folder / "AGENTS.md";
  std::error_code ec;
  std::optional<fs::path> agents_canonical;
  // When the path cannot be resolved the value stays unset, and the link comparison below is
  // skipped instead of being made against an empty path.
  if (fs::path canonical = fs::canonical(agents, ec); !ec) agents_canonical = canonical;
  const fs::path agents_normal = normalize_path(agents);

  bool imports = false;
  std::vector<std::string> extra;
  for (const fs::path& file : chain) {
    const std::optional<LinkInfo> link = link_of(file);
    if (link && link->resolved && agents_canonical &&
        same_path_ignore_case(*link->resolved, *agents_canonical)) {
      // A CLAUDE.md that is a link to AGENTS.md gives Claude Code the same text, so it counts as
      // an import. It is not read, since the text of AGENTS.md would otherwise be reported as
      // Claude-only.
      imports = true;
      continue;
    }
    const auto known = texts.by_path.find(normalize_path(file));
    std::optional<ReadResult> fresh;
    // The project folder's own files are normally known by now; those of parent folders are read
    // here. `fresh` is declared outside the condition because `read` may refer to it until the end
    // of this pass.
    if (known == texts.by_path.end()) fresh = read_instruction_file(file, texts);
    const ReadResult& read = fresh ? *fresh : known->second;
    if (!read) {
      could_not_read_in_project(inspection, file, "CLAUDE.md", read.error().message());
      continue;
    }
    if (!read.value()) continue;
    const InstructionSummary& text = *read.value();
    // One importing file settles it for the whole chain. The loop still goes on, because the
    // remaining files may hold Claude-only text to be listed.
    if (imports_agents(text.agents_imports, file, agents_normal, inspection.inputs.home)) {
      imports = true;
    }
    if (text.claude_only_text) extra.push_back(relative_text(inspection, file));
  }

  PendingFinding finding =
      new_finding_draft(inspection.scope, FindingCategory::ClaudeShadowsAgents,
                        imports ? Severity::Info : Severity::Warning, "AGENTS.md");
  if (imports && !extra.empty()) {
    finding.title =
        translate("CLAUDE.md in {} imports AGENTS.md and adds Claude-only text", inspection.name);
    finding.detail = translate(
        "Claude Code sees the AGENTS.md rules, plus extra text in {} that Codex and OMP never "
        "see. Move shared rules into AGENTS.md.",
        join_texts(extra));
  } else if (imports) {
    finding.title = translate("CLAUDE.md in {} only imports AGENTS.md", inspection.name);
    finding.detail = translate(
        "Claude Code reads CLAUDE.md, which just pulls in AGENTS.md, so every host follows the "
        "same project rules.");
  } else {
    std::vector<std::string> shown;
    for (const fs::path& file : chain) shown.push_back(relative_text(inspection, file));
    finding.title = translate("Claude Code ignores AGENTS.md in {}", inspection.name);
    finding.detail = translate(
        "Claude Code reads {} here instead of AGENTS.md, and none of them imports @AGENTS.md. So "
        "Claude works without the project rules Codex and OMP follow. Add a line '@AGENTS.md' to "
        "CLAUDE.md, or replace CLAUDE.md with that single line.",
        join_texts(shown));
  }
  add_finding_path(finding, agents, "AGENTS.md");
  for (const fs::path& file : chain)
    add_finding_path(finding, file, relative_text(inspection, file));
  // No item position is given: the finding concerns several files together, and some may lie
  // outside the project and have no item here.
  add_project_finding(inspection, std::move(finding), {});
}

// Files no agent of the user reads any more; they are offered for the Trash.
void check_other_tools(ProjectInspection& inspection) {
  for (const OtherTool& other : kOtherTools) {
    const fs::path path = inspection.folder / other.name;
    // Links are not followed, so a dangling link left by another tool is reported as well.
    if (!exists_not_following_links(path)) continue;
    PendingFinding finding = new_finding_draft(inspection.scope, FindingCategory::ForeignHarness,
                                               Severity::Warning, std::string(other.name));
    finding.title = translate("{} files in {}: {}", other.tool, inspection.name, other.name);
    finding.detail = translate(
        "None of your active agents (Claude Code, Codex, OMP) reads {}. It can go stale and "
        "mislead whoever still uses {}. Delete it, or move what matters into AGENTS.md; validate "
        "this if you keep it on purpose.",
        other.name, other.tool);
    add_finding_path(finding, path, other.name);
    finding.removal = Removal::trash(path_text(path));
    add_project_finding(inspection, std::move(finding), {});
  }
}

std::optional<std::string> cargo_version(const fs::path& folder) {
  // Declared before `read` so that it is destroyed after it: the reserved memory is given back
  // only once the parsed table is gone. json_version_field relies on the same order.
  ParseShare memory;
  auto read = read_toml_file(folder / "Cargo.toml", kProjectFileLimit, &memory);
  if (!read || !read.value()) return std::nullopt;
  const toml::table& table = *read.value();
  // With "version.workspace = true" the member is a table and not a string, so this gives nothing
  // and the workspace's version is tried next. Missing tables along the way also just give no
  // value.
  if (auto v = table["package"]["version"].value<std::string>()) return v;
  if (auto v = table["workspace"]["package"]["version"].value<std::string>()) return v;
  return std::nullopt;
}

std::optional<std::string> godot_version(const fs::path& folder) {
  auto read = read_text_if_present(folder / "project.godot", kInstructionFileLimit);
  if (!read || !read.value()) return std::nullopt;
  constexpr std::string_view kKey = "config/version=";
  // The first line with the key decides, whatever section it stands in.
  for (std::string_view raw : text_lines(*read.value())) {
    std::string_view line = trim_unicode(raw);
    if (line.size() <= 14 || !line.starts_with(kKey)) continue;
    // Spaces go first, then the quotes: config/version="1.2" gives 1.2. A value of "" gives an
    // empty string, which project_version passes over.
    std::string_view value = trim_unicode(line.substr(kKey.size()));
    while (!value.empty() && value.front() == '"') value.remove_prefix(1);
    while (!value.empty() && value.back() == '"') value.remove_suffix(1);
    return std::string(value);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> json_version_field(const fs::path& folder, std::string_view name) {
  ParseShare memory;
  auto read =
      read_json_file(folder / name, kProjectFileLimit, {kParseMemoryLimit, {"version"}}, &memory);
  if (!read || !read.value()) return std::nullopt;
  // Points into the parsed value, so the text is copied into a string before `read` goes out of
  // scope.
  const json::Value* version = read.value()->find("version");
  if (!version || !version->is_string()) return std::nullopt;
  return std::string(version->text());
}

std::optional<std::string> devices_line(std::string_view text) {
  DevicesScan devices;
  // Uses the scan that read_instruction_file feeds, so a text in memory and a file on disk follow
  // the same rules.
  for (const std::string_view line : text_lines(text)) devices.line(line);
  return std::move(devices).take();
}

std::vector<fs::path> claude_instruction_chain(const fs::path& folder, const fs::path& home) {
  // Decided once from the starting folder. For /home/u/a/b with the home /home/u, the walk visits
  // b, a and u and stops above u; a folder outside the home goes on up to the root.
  const bool inside_home = strip_prefix_ignore_case(folder, home).has_value();
  std::vector<fs::path> chain;
  fs::path current = normalize_path(folder);
  while (true) {
    if (inside_home && !strip_prefix_ignore_case(current, home)) break;
    const bool is_home = same_path_ignore_case(current, home);
    for (std::string_view name : {"CLAUDE.md", ".claude/CLAUDE.md", "CLAUDE.local.md"}) {
      // The home folder's .claude/CLAUDE.md is the user's personal file.
      if (is_home && name == ".claude/CLAUDE.md") continue;
      // Links are followed, so a CLAUDE.md linked to AGENTS.md joins the chain, where
      // check_claude_follows_agents recognises it; a dangling link is left out.
      if (fs::path file = current / name; is_file_following_links(file)) {
        chain.push_back(std::move(file));
      }
    }
    fs::path parent = current.parent_path();
    // The parent of a root is the root itself, so without this comparison the walk would not end
    // there.
    if (parent.empty() || parent == current) break;
    current = std::move(parent);
  }
  return chain;
}

std::optional<ProjectVersion> project_version(const fs::path& folder,
                                              const std::optional<fs::path>& git,
                                              const GitBudget& budget) {
  auto found = [](std::string value, std::string_view source) {
    return ProjectVersion{std::move(value), std::string(source)};
  };
  // Here and below an empty version counts as none, so a package.json with "version": "" does not
  // hide the one in Cargo.toml. The order of these blocks is the order of precedence.
  if (auto v = json_version_field(folder, "package.json"); v && !v->empty()) {
    return found(std::move(*v), "package.json");
  }
  if (auto v = cargo_version(folder); v && !v->empty()) {
    return found(std::move(*v), "Cargo.toml");
  }
  // A tauri.conf.json may point at another file for its version.
  for (std::string_view source : {"src-tauri/tauri.conf.json", "app/src-tauri/tauri.conf.json"}) {
    // A value such as "../package.json" names a file and is not a version, so it is skipped and
    // the next source is tried.
    if (auto v = json_version_field(folder, source); v && !v->empty() && !v->ends_with(".json")) {
      return found(std::move(*v), source);
    }
  }
  if (auto v = godot_version(folder); v && !v->empty()) {
    return found(std::move(*v), "project.godot");
  }
  if (git) {
    if (auto tag = latest_git_tag(*git, folder, budget); tag && !tag->empty()) {
      return found(std::move(*tag), "tag");
    }
  }
  return std::nullopt;
}

ProjectGitRead read_project_git(const ProjectCandidate& candidate,
                                const std::optional<fs::path>& git, const GitBudget& budget) {
  const bool has_git =
      candidate.kind == ProjectKind::Repo || candidate.kind == ProjectKind::Worktree;
  if (!git || !has_git) return std::nullopt;
  return git_folder_state(*git, candidate.path, budget);
}

ProjectReadAhead read_project_ahead(const ProjectCandidate& candidate,
                                    const std::optional<fs::path>& git,
                                    std::chrono::milliseconds git_budget,
                                    std::optional<std::uint64_t> data_limit) {
  GitBudget budget(git_budget);
  budget.with_data_limit(data_limit);
  ProjectReadAhead ahead;
  ahead.git = read_project_git(candidate, git, budget);
  // Both levels are tested: the outer is empty without git or for a plain folder, the inner holds
  // an error when the read failed. In either case `version` stays unset and inspect_project looks
  // it up itself; once set, an empty inner value means that the version was looked for and not
  // found.
  if (ahead.git && *ahead.git) {
    ahead.version = project_version(candidate.path, git, budget);
  }
  return ahead;
}

InspectedProject inspect_project(const ProjectCandidate& candidate, const ProjectScanInputs& inputs,
                                 std::optional<ProjectReadAhead> ahead) {
  // A copy of the entry share for this project alone. `inspection` keeps a pointer to it, so it
  // has to be declared first and outlive the checks.
  std::optional<ScanEntryBudget> share;
  if (inputs.entry_share) share.emplace(*inputs.entry_share);
  ProjectInspection inspection{FindingList{},
                               {},
                               FindingScope::project(candidate.id),
                               inputs,
                               candidate.path,
                               candidate.name,
                               candidate.id,
                               share ? &*share : nullptr};
  // Both hash settings are made before the first check, so they are in force for the findings the
  // checks add.
  if (inputs.withhold_hidden_hashes) inspection.findings.withhold_hidden_hashes();
  inspection.findings.set_hash_budget(kProjectHashBytes);

  const std::vector<fs::path> chain = claude_instruction_chain(inspection.folder, inputs.home);
  std::optional<std::string> devices;
  ReadTexts texts;
  check_instruction_files(inspection, chain, devices, texts);
  // Without a chain Claude Code reads AGENTS.md directly, and without AGENTS.md there is nothing
  // to follow, so neither case needs a finding.
  if (!chain.empty() && is_file_following_links(inspection.folder / "AGENTS.md")) {
    check_claude_follows_agents(inspection, chain, texts);
  }
  check_project_skills(inspection);
  check_project_subagents(inspection);
  check_project_config_files(inspection);
  check_project_omp_folders(inspection);
  check_project_omp_config_files(inspection);
  check_other_tools(inspection);
  // Tested after all the checks that add entries, since any of them may have run out of room;
  // placed earlier, it would miss the later cuts.
  if (inspection.entries_cut) {
    // Paid for with the project's own record.
    incomplete_finding(inspection.findings, inspection.scope, "entries",
                       translate("Velorin shows {} only in part", inspection.name),
                       translate("the scan holds too many entries in all: some files and folders "
                                 "of this project are not shown"),
                       {inspection.folder});
  }

  std::optional<ProjectGit> git;
  const GitBudget git_budget;
  // With `ahead` given, its git result is taken even when it is none, so git is not run a second
  // time for the state.
  ProjectGitRead read =
      ahead ? std::move(ahead->git) : read_project_git(candidate, inputs.git, git_budget);
  if (read && *read) {
    git = std::move(*read).value();
  } else if (read) {
    incomplete_finding(inspection.findings, inspection.scope, ".git",
                       translate("Could not read the git state"), read->error(),
                       {inspection.folder});
  }
  std::optional<fs::path> tag_git;
  // The tag is asked for only when the git state was read. With a plain folder or a failed read
  // `tag_git` stays empty, and project_version uses the files alone.
  if (git) tag_git = inputs.git;

  InspectedProject out;
  Project& project = out.project;
  project.id = candidate.id;
  project.name = candidate.name;
  project.path = path_text(candidate.path);
  project.root = path_text(candidate.root);
  project.kind = candidate.kind;
  project.parent_id = candidate.parent_id;
  project.git = std::move(git);
  // The outer value says whether the version was read ahead, the inner one whether there is any. A
  // version read ahead and found missing is therefore not looked up again.
  project.version = ahead && ahead->version
                        ? std::move(*ahead->version)
                        : project_version(inspection.folder, tag_git, git_budget);
  project.devices = std::move(devices);
  // The ids are collected after the last finding has been added, the git one included, and before
  // the list is moved into the result below.
  for (const Finding& finding : inspection.findings.findings()) {
    project.finding_ids.push_back(finding.id);
  }
  project.items = std::move(inspection.items);
  out.findings = std::move(inspection.findings);
  return out;
}

}  // namespace velorin
