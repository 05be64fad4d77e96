#pragma once

// How much one file or folder, and one whole scan, may add to the Snapshot.
// Every entry a file lists (an MCP server, a hook, an instruction block) or
// a folder holds (a skill, a subagent, a rule) becomes an item of a few
// hundred bytes, often with a finding beside it, held by the scan and sent
// to the page: a file of a few megabytes of names would otherwise cost
// hundreds of megabytes. Past a limit the entries after it are left out, and
// the file or folder gets a scan error that says so.

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>

#include "records/item.h"

namespace velorin {

// What an entry weighs: its item and findings in memory and in the report
// (about 500 bytes in the indented report without its texts), and the
// bytes of its texts, which the report repeats in its findings.
inline constexpr std::size_t kEntryWeight = 512;
// The most one file or folder may add: 4,096 entries with short names. The
// largest real lists hold a few dozen servers or hooks and a few hundred
// skills.
inline constexpr std::size_t kSourceEntryLimit = 2ull << 20;
// The most entries one file or folder can add, each weighing at least
// kEntryWeight: a folder is listed no further, so that one holding a
// million entries costs no more than one holding a few thousand.
inline constexpr std::size_t kSourceEntryCount = kSourceEntryLimit / kEntryWeight;
// What the retired tools' harness files may take of the scan's limit, set
// apart at the start: the stage runs beside the others, and what it takes
// must not change what they show.
inline constexpr std::size_t kRetiredToolsEntryLimit = 2ull << 20;
// The most one scan may add: 32,768 entries with short names, dozens of
// times what a heavy home holds, and a report well within 64 MiB.
inline constexpr std::size_t kScanEntryLimit = 16ull << 20;

// The most the projects' own records may take of the scan's limit: about
// 7,000 projects with short paths, and at least half of the limit is left
// to the agents' files and the projects' entries.
inline constexpr std::size_t kScanProjectLimit = 8ull << 20;

// The weight of one item.
std::size_t entry_weight(const Item& item);

// What is left of one scan's limit, shared by its threads.
class ScanEntryBudget {
 public:
  explicit ScanEntryBudget(std::size_t limit = kScanEntryLimit) : left_(limit) {}
  // Takes the weight when it is left; false, taking nothing, when not.
  bool take(std::size_t weight);
  // What is left.
  std::size_t left() const { return left_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::size_t> left_;
};

// The entries of one file or folder as a check adds them, in their order.
class SourceEntries {
 public:
  // Without a scan budget only the source's own limit holds.
  explicit SourceEntries(ScanEntryBudget* scan, std::size_t limit = kSourceEntryLimit)
      : scan_(scan), left_(limit) {}

  // Whether the item may be added, counting it when it may. Once one is
  // refused, every later one is: what is shown is the source's first
  // entries.
  bool admit(const Item& item);
  // The same for an entry of the given weight that is no item.
  bool admit(std::size_t weight);

  // The source holds entries past those it was read for (a folder listed
  // only up to kSourceEntryCount): unless one was refused already, it is
  // full at its own limit, and the refusal says how many it shows.
  void left_unread();

  // Why entries were left out and how many were kept, translated; none
  // when every entry was admitted.
  std::optional<std::string> refusal() const;

 private:
  enum class Full { No, Source, Scan };
  ScanEntryBudget* scan_;
  std::size_t left_;
  std::size_t kept_ = 0;
  Full full_ = Full::No;
};

}  // namespace velorin
