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
                                                    std::optional<fs::path>* cut);

}  // namespace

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
  std::optional<fs::path> cut;
  auto hash = fingerprint_inputs(pending.hash_inputs, &list.memo(), hash_it, &cut);
  if (hash && cut) {
    pending.detail += "\n\n";
    pending.detail += translate(
        "{} holds too many entries to follow whole: Velorin notices changes only in the first "
        "{} entries of each folder there, {} in all.",
        path_text(*cut), kHashedFolderEntries, kHashedTreeEntries);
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
// result is then empty). `cut`, when given, receives the first folder the
// walk hashed only in part.
Result<std::string, std::string> fingerprint_inputs(const std::vector<HashInput>& inputs,
                                                    FingerprintMemo* memo, bool hash,
                                                    std::optional<fs::path>* cut) {
  // What one path input may keep in the memo, and the memo's whole bound.
  constexpr std::size_t kKeptInput = 256 * 1024;
  constexpr std::size_t kKeptTotal = 16 * 1024 * 1024;
  FieldHasher hasher(hash);
  if (!hash) memo = nullptr;
  for (const HashInput& input : inputs) {
    if (const auto* text = std::get_if<HashInput::Text>(&input.value)) {
      hasher.field("T");
      hasher.field(text->label);
      hasher.field(text->text);
      continue;
    }
    const auto& path = std::get<HashInput::Path>(input.value);
    std::string key;
    if (memo) {
      key = path.path.native();
      key += '\0';
      key += path.label;
      if (auto kept = memo->fed.find(key); kept != memo->fed.end()) {
        hasher.raw(kept->second);
        continue;
      }
    }
    std::string fed;
    if (memo) hasher.capture(&fed, std::min(kKeptInput, kKeptTotal - memo->size));
    TreeWalk walk;
    auto err = hash_path_tree(hasher, path.path, path.label, walk);
    const bool complete = hasher.stop_capture();
    if (err) return Err{std::move(*err)};
    if (walk.cut) {
      // Not kept: every finding over it says it is followed in part.
      if (cut && !*cut) *cut = std::move(walk.cut);
      continue;
    }
    if (memo && complete) {
      memo->size += fed.size();
      memo->fed.emplace(std::move(key), std::move(fed));
    }
  }
  return hasher.hex_digest();
}

}  // namespace

Result<std::string, std::string> fingerprint(const std::vector<HashInput>& inputs,
                                             FingerprintMemo* memo) {
  return fingerprint_inputs(inputs, memo, /*hash=*/true, nullptr);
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
