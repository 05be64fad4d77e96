#pragma once

// How a check's report becomes a finding: its id (scope key, category and
// subject), its content fingerprint (the hash a validation is compared
// against), the scanError finding that stands in for a check that could not
// finish, and the finding lists of the scan's stages.
//
// Finding ids and the byte layout of the fingerprint are stored with every
// approval in validations.json: changing either orphans the approvals.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "base/paths.h"
#include "base/result.h"
#include "records/finding.h"
#include "records/item.h"
#include "records/removal.h"
#include "scan/hash_budget.h"

namespace velorin {

// One input of a fingerprint. Labels are chosen by each check and enter the
// hash: the same content under another label gives another fingerprint.
struct HashInput {
  struct Text {
    std::string label;
    std::string text;
  };
  // A file, folder or link whose content is hashed by walking it.
  struct Path {
    std::filesystem::path path;
    std::string label;
  };
  std::variant<Text, Path> value;
};

HashInput text_input(std::string_view label, std::string_view text);
HashInput path_input(std::filesystem::path path, std::string_view label);

// What a check hands over to be recorded.
struct PendingFinding {
  std::optional<Removal> removal{};
  std::string subject{};  // the last part of the id
  std::string title{};    // translated
  std::string detail{};   // translated
  std::vector<std::filesystem::path> paths{};
  std::vector<HashInput> hash_inputs{};
  FindingScope scope{};
  Severity severity = Severity::Error;
  FindingCategory category = FindingCategory::ScanError;
};

// Appends the path to the finding's paths and a path hash input with the
// label, so the fingerprint covers what is there.
void add_finding_path(PendingFinding& pending, const std::filesystem::path& path,
                      std::string_view label);

// Where the walk of a path input stopped short: the first folder hashed
// only up to its first entries, the first file left unread past the byte
// budget, the first file left unread for its own size.
struct WalkCuts {
  std::optional<std::filesystem::path> entries{};
  std::optional<std::filesystem::path> bytes{};
  std::optional<std::filesystem::path> large{};
};

// A hash state saved after a path input (scan/findings.cc).
struct FingerprintState;

// What the path inputs of a stage's findings fed into their fingerprints,
// kept so that a file or folder fingerprinted for several findings of one
// stage (a skill folder for its skills finding and its blind-spot finding,
// AGENTS.md for three findings) is read once. Small inputs are kept as the
// bytes they fed, up to a bound for the whole stage, and serve after any
// other input; every other input is kept as the hash state after it,
// which serves a later fingerprint fed the same bytes before it.
struct FingerprintMemo {
  struct Fed {
    std::string bytes;
    WalkCuts cuts;
  };
  struct Resumed {
    std::shared_ptr<const FingerprintState> state;
    WalkCuts cuts;
  };
  std::unordered_map<std::string, Fed> fed;  // path and label -> bytes
  // The digest of what came before, path and label -> the state after.
  std::unordered_map<std::string, Resumed> states;
  std::size_t size = 0;
};

// The findings of one scan stage in the order they were added, with the set
// of their ids. A list belongs to one thread at a time.
class FindingList {
 public:
  FingerprintMemo& memo() { return memo_; }

  // The bytes of file content the list's fingerprints may still read.
  HashBudget& hash_budget() { return hash_budget_; }
  void set_hash_budget(std::uint64_t bytes) { hash_budget_ = HashBudget(bytes); }

  // From now on the findings of the hidden categories get no fingerprint
  // (an empty hash): no Snapshot shows them. Their paths are still walked
  // and read as for a fingerprint, so a path that cannot be read still turns
  // the finding into its scanError finding, exactly as it would otherwise.
  void withhold_hidden_hashes() { withhold_hidden_hashes_ = true; }
  bool withholds_hidden_hashes() const { return withhold_hidden_hashes_; }

  const std::vector<Finding>& findings() const { return findings_; }
  std::vector<Finding>& findings() { return findings_; }
  bool contains(std::string_view id) const { return ids_.contains(std::string(id)); }
  bool empty() const { return findings_.empty(); }
  std::size_t size() const { return findings_.size(); }

  // Appends unless a finding with the same id is already there: the first
  // one recorded wins. Returns whether it was appended.
  bool push(Finding finding);

  std::vector<Finding> take() &&;

 private:
  std::vector<Finding> findings_;
  std::unordered_set<std::string> ids_;
  FingerprintMemo memo_;
  HashBudget hash_budget_;
  bool withhold_hidden_hashes_ = false;
};

// "global", "global:codex", "project:<id>" or "foreign:<id>".
std::string scope_key(const FindingScope& scope);

// "{scope key}|{category}|{subject}", the subject inserted unchanged.
std::string finding_id(const FindingScope& scope, FindingCategory category,
                       std::string_view subject);

// foreignBlock, unknownContent, foreignEntry, retiredTool and foreignHarness:
// built by the checks for their own use, never shown in a Snapshot.
bool category_hidden(FindingCategory category);

// velorinDrift, harnessFormat, brokenLink and scanError must be fixed; every
// other category may be validated.
bool category_validatable(FindingCategory category);

// The entry point of every check: fingerprints the hash inputs and adds the
// finding; when a path input cannot be read, records the scanError finding of
// the same scope and subject instead. Returns the id of the finding that
// stands for the pending one (also when an earlier finding kept its place).
std::string record_finding(FindingList& list, PendingFinding pending);

// Adds the finding with the given fingerprint unless its id is already in
// the list; returns the id.
std::string add_finding(FindingList& list, PendingFinding pending, std::string hash);

// Records the scanError finding of a check that could not finish; returns
// its id.
std::string incomplete_finding(FindingList& list, const FindingScope& scope, std::string subject,
                               std::string title, std::string_view error,
                               std::vector<std::filesystem::path> paths);

// Moves every finding of `source` whose id `target` does not hold yet to the
// end of `target`, in order; the others are dropped.
void dedup_findings(FindingList& target, FindingList&& source);

// The fingerprint of the inputs: 64 lower-case hexadecimal digits of a
// SHA-256 over length-prefixed fields, or the text of the I/O error of a path
// input ("{path}: {error}"). Paths are walked without following links, and
// nothing but regular files is ever opened. Without a budget every file is
// read.
Result<std::string, std::string> fingerprint(const std::vector<HashInput>& inputs,
                                             FingerprintMemo* memo = nullptr,
                                             HashBudget* budget = nullptr);

// The display text of a path: invalid UTF-8 replaced, separators unchanged.
std::vector<std::string> path_texts(const std::vector<std::filesystem::path>& paths);

// Who an entry comes from, as the owner classification tells: the item's
// owner and its owner label.
struct ItemOwner {
  Owner owner = Owner::Unknown;
  std::optional<std::string> label{};
};

// An item as the inspecting checks build it: the path and link target as
// display texts (the link's canonical path when it resolves, else its
// absolute target), backticks removed from the description, no finding ids
// and no removal yet.
Item new_item(std::string id, ItemKind kind, std::string name, const std::filesystem::path& path,
              const std::optional<LinkInfo>& link, const ItemOwner& owner,
              std::optional<std::string> description, std::vector<Host> visible_to);

// "• {}" for each text.
std::vector<std::string> bullet_lines(const std::vector<std::string>& texts);

// The name without its last extension ("reviewer.md" -> "reviewer"); a dot
// in first position does not count, and a name without a stem ("", "..") is
// returned whole. Invalid UTF-8 is replaced.
std::string entry_stem(std::string_view name);

}  // namespace velorin
