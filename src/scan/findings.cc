#include "scan/findings.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <utility>

#include "base/i18n.h"
#include "base/os_error.h"
#include "base/text.h"
#include "scan/file_tree_hash.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;

Result<std::string, std::string> fingerprint_inputs(const std::vector<HashInput>& inputs,
                                                    FingerprintMemo* memo, bool hash,
                                                    WalkCuts* cuts, HashBudget* budget);

// "64 MiB", "2.55 MiB", or in KiB below 1 MiB: to two decimals, rounded
// down, so that the amount shown is never more than was read.
std::string amount_text(std::uint64_t bytes) {
  const bool mib = bytes >= (1u << 20);
  const std::uint64_t unit = mib ? (1u << 20) : (1u << 10);
  const std::uint64_t hundredths = bytes * 100 / unit;
  std::string text = std::to_string(hundredths / 100);
  if (const std::uint64_t rest = hundredths % 100; rest != 0) {
    text += '.';
    text += static_cast<char>('0' + rest / 10);
    if (rest % 10 != 0) text += static_cast<char>('0' + rest % 10);
  }
  return text + (mib ? " MiB" : " KiB");
}

}  // namespace

struct FingerprintState {
  FieldHasher::Saved saved;
};

HashInput text_input(std::string_view label, std::string_view text) {
  return {HashInput::Text{std::string(label), std::string(text)}};
}

HashInput path_input(std::filesystem::path path, std::string_view label) {
  return {HashInput::Path{std::move(path), std::string(label)}};
}

void add_finding_path(PendingFinding& pending, const std::filesystem::path& path,
                      std::string_view label) {
  pending.paths.push_back(path);
  pending.hash_inputs.push_back(path_input(path, label));
}

bool FindingList::push(Finding finding) {
  if (!ids_.insert(finding.id).second) return false;
  findings_.push_back(std::move(finding));
  return true;
}

std::vector<Finding> FindingList::take() && {
  ids_.clear();
  memo_ = {};
  return std::move(findings_);
}

std::string scope_key(const FindingScope& scope) {
  struct Visitor {
    std::string operator()(const FindingScope::Global& g) const {
      if (!g.host) return "global";
      return "global:" + std::string(json::enum_name(*g.host));
    }
    std::string operator()(const FindingScope::Project& p) const {
      return "project:" + p.project_id;
    }
    std::string operator()(const FindingScope::Foreign& f) const { return "foreign:" + f.tool_id; }
  };
  return std::visit(Visitor{}, scope.value);
}

std::string finding_id(const FindingScope& scope, FindingCategory category,
                       std::string_view subject) {
  std::string id = scope_key(scope);
  id += '|';
  id += json::enum_name(category);
  id += '|';
  id += subject;
  return id;
}

bool category_hidden(FindingCategory category) {
  switch (category) {
    case FindingCategory::ForeignBlock:
    case FindingCategory::UnknownContent:
    case FindingCategory::ForeignEntry:
    case FindingCategory::RetiredTool:
    case FindingCategory::ForeignHarness:
      return true;
    default:
      return false;
  }
}

bool category_validatable(FindingCategory category) {
  switch (category) {
    case FindingCategory::VelorinDrift:
    case FindingCategory::HarnessFormat:
    case FindingCategory::BrokenLink:
    case FindingCategory::ScanError:
      return false;
    default:
      return true;
  }
}

std::string add_finding(FindingList& list, PendingFinding pending, std::string hash) {
  std::string id = finding_id(pending.scope, pending.category, pending.subject);
  if (list.contains(id)) return id;
  Finding finding;
  finding.id = id;
  finding.scope = std::move(pending.scope);
  finding.category = pending.category;
  finding.severity = pending.severity;
  finding.title = std::move(pending.title);
  finding.detail = std::move(pending.detail);
  finding.paths = path_texts(pending.paths);
  finding.hash = std::move(hash);
  finding.review = ReviewState::Unreviewed;
  finding.validatable = category_validatable(pending.category);
  finding.removal = std::move(pending.removal);
  list.push(std::move(finding));
  return id;
}

std::string record_finding(FindingList& list, PendingFinding pending) {
  const bool hash_it = !(list.withholds_hidden_hashes() && category_hidden(pending.category));
  WalkCuts cuts;
  auto hash =
      fingerprint_inputs(pending.hash_inputs, &list.memo(), hash_it, &cuts, &list.hash_budget());
  if (hash && cuts.entries) {
    pending.detail += "\n\n";
    pending.detail += translate(
        "{} holds too many entries to follow whole: Velorin notices changes only in the first "
        "{} entries of each folder there, {} in all.",
        path_text(*cuts.entries), kHashedFolderEntries, kHashedTreeEntries);
  }
  if (hash && cuts.large) {
    pending.detail += "\n\n";
    pending.detail += translate(
        "{} is larger than the {} Velorin reads of one file: it notices a change of this file "
        "only by its size and time of change.",
        path_text(*cuts.large), amount_text(kHashedFileBytes));
  }
  if (hash && cuts.bytes) {
    pending.detail += "\n\n";
    pending.detail += translate(
        "{} lies past the {} of file content Velorin reads here in one scan: it notices a change "
        "of this file, and of the files read after it, only by their size and time of change.",
        path_text(*cuts.bytes), amount_text(list.hash_budget().total()));
  }
  if (hash) return add_finding(list, std::move(pending), std::move(hash).value());
  std::string title = translate("Could not read what this finding is about: {}", pending.title);
  return incomplete_finding(list, pending.scope, std::move(pending.subject), std::move(title),
                            hash.error(), std::move(pending.paths));
}

std::string incomplete_finding(FindingList& list, const FindingScope& scope, std::string subject,
                               std::string title, std::string_view error,
                               std::vector<std::filesystem::path> paths) {
  PendingFinding pending;
  pending.detail = translate(
      "Velorin could not finish checking this, so the view may be incomplete. Fix the cause and "
      "scan again.\n\nError: {}",
      error);
  pending.hash_inputs.push_back(text_input("error", error));
  pending.subject = std::move(subject);
  pending.title = std::move(title);
  pending.paths = std::move(paths);
  pending.scope = scope;
  pending.severity = Severity::Error;
  pending.category = FindingCategory::ScanError;
  auto hash = fingerprint(pending.hash_inputs);
  if (!hash) throw std::logic_error("text-only hashes cannot fail");
  return add_finding(list, std::move(pending), std::move(hash).value());
}

void dedup_findings(FindingList& target, FindingList&& source) {
  for (Finding& finding : std::move(source).take()) target.push(std::move(finding));
}

namespace {

// The fingerprint, or with `hash` off only the walk of its path inputs (the
// result is then empty). `cuts`, when given, receives where the walks
// stopped short first.
Result<std::string, std::string> fingerprint_inputs(const std::vector<HashInput>& inputs,
                                                    FingerprintMemo* memo, bool hash,
                                                    WalkCuts* cuts, HashBudget* budget) {
  // What one path input may keep in the memo as bytes, the memo's whole
  // bound for them, and how many hash states it keeps.
  constexpr std::size_t kKeptInput = 256 * 1024;
  constexpr std::size_t kKeptTotal = 16 * 1024 * 1024;
  constexpr std::size_t kKeptStates = 4096;
  FieldHasher hasher(hash);
  if (!hash) memo = nullptr;
  auto note_cuts = [&](const WalkCuts& found) {
    if (!cuts) return;
    if (found.entries && !cuts->entries) cuts->entries = found.entries;
    if (found.bytes && !cuts->bytes) cuts->bytes = found.bytes;
    if (found.large && !cuts->large) cuts->large = found.large;
  };
  for (const HashInput& input : inputs) {
    if (const auto* text = std::get_if<HashInput::Text>(&input.value)) {
      hasher.field("T");
      hasher.field(text->label);
      hasher.field(text->text);
      continue;
    }
    const auto& path = std::get<HashInput::Path>(input.value);
    std::string key;
    std::string state_key;
    if (memo) {
      key = path.path.native();
      key += '\0';
      key += path.label;
      if (auto kept = memo->fed.find(key); kept != memo->fed.end()) {
        hasher.raw(kept->second.bytes);
        note_cuts(kept->second.cuts);
        continue;
      }
      state_key = hasher.peek_digest();
      state_key += '\0';
      state_key += key;
      if (auto kept = memo->states.find(state_key); kept != memo->states.end()) {
        hasher.restore(kept->second.state->saved);
        note_cuts(kept->second.cuts);
        continue;
      }
    }
    std::string fed;
    if (memo) hasher.capture(&fed, std::min(kKeptInput, kKeptTotal - memo->size));
    TreeWalk walk;
    walk.bytes = budget;
    auto err = hash_path_tree(hasher, path.path, path.label, walk);
    const bool complete = hasher.stop_capture();
    if (err) return Err{std::move(*err)};
    const WalkCuts found{std::move(walk.cut), std::move(walk.bytes_cut), std::move(walk.large_cut)};
    note_cuts(found);
    if (!memo) continue;
    if (complete) {
      memo->size += fed.size();
      memo->fed.emplace(std::move(key), FingerprintMemo::Fed{std::move(fed), found});
    } else if (memo->states.size() < kKeptStates) {
      auto state = std::make_shared<FingerprintState>(FingerprintState{hasher.save()});
      memo->states.emplace(std::move(state_key), FingerprintMemo::Resumed{std::move(state), found});
    }
  }
  return hasher.hex_digest();
}

}  // namespace

Result<std::string, std::string> fingerprint(const std::vector<HashInput>& inputs,
                                             FingerprintMemo* memo, HashBudget* budget) {
  return fingerprint_inputs(inputs, memo, /*hash=*/true, nullptr, budget);
}

std::vector<std::string> path_texts(const std::vector<std::filesystem::path>& paths) {
  std::vector<std::string> out;
  out.reserve(paths.size());
  for (const auto& p : paths) out.push_back(path_text(p));
  return out;
}

std::vector<std::string> bullet_lines(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const auto& t : texts) out.push_back("\u2022 " + t);
  return out;
}

Item new_item(std::string id, ItemKind kind, std::string name, const std::filesystem::path& path,
              const std::optional<LinkInfo>& link, const ItemOwner& owner,
              std::optional<std::string> description, std::vector<Host> visible_to) {
  Item item;
  item.id = std::move(id);
  item.kind = kind;
  item.name = std::move(name);
  item.path = path_text(path);
  if (link) item.link_target = path_text(link->resolved ? *link->resolved : link->target);
  item.owner = owner.owner;
  item.owner_label = owner.label;
  if (description) {
    std::erase(*description, '`');
    item.description = std::move(description);
  }
  item.visible_to = std::move(visible_to);
  return item;
}

std::string entry_stem(std::string_view name) {
  std::string text = lossy_utf8(name);
  if (text.empty() || text == "." || text == "..") return text;
  auto dot = text.rfind('.');
  if (dot == std::string::npos || dot == 0) return text;
  return text.substr(0, dot);
}

}  // namespace velorin
