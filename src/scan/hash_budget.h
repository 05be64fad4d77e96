#pragma once

// How many bytes of file content a scan reads to fingerprint what it finds.
// A file is streamed through the hash, so its size costs time, not memory,
// but without a bound a few sparse files of the largest size an agent file
// may have would hold every scan for minutes. Two fixed bounds hold, so
// that a finding's fingerprint depends only on the files of its own
// finding list, never on how many other projects there are, on the order
// threads ran in or on timing: a file larger than kHashedFileBytes always
// enters by its size and time of change, and each finding list (a
// project's, or one of the scan's other stages) reads whole files from a
// fixed budget of its own, past which a file enters by its size and time of
// change too. The finding says which file was the first of each.

#include <cstdint>

namespace velorin {

// The largest file read whole: far more than any real instruction file or
// skill text, and a file past it is noticed by its size and time of change.
inline constexpr std::uint64_t kHashedFileBytes = 4ull << 20;
// What one project's findings may read: several times the text of a heavy
// real harness. A scan of N projects reads at most N times this for them.
inline constexpr std::uint64_t kProjectHashBytes = 16ull << 20;
// What each of the scan's other finding lists may read: the agents' own
// files, Velorin's harness, the retired tools, the scan's own findings.
inline constexpr std::uint64_t kStageHashBytes = 128ull << 20;

// The budget of one finding list. Files are read whole or not at all, in
// the order the checks ask for them; a file past kHashedFileBytes is never
// read and takes nothing; the first other file that does not fit spends the
// rest, so what is read does not depend on the sizes of the files after it.
// A list belongs to one thread at a time, and so does its budget.
class HashBudget {
 public:
  explicit HashBudget(std::uint64_t bytes = kStageHashBytes) : total_(bytes), left_(bytes) {}

  enum class Read {
    Whole,     // read the file
    TooLarge,  // past kHashedFileBytes
    Spent,     // past what the list may read
  };
  // Whether a file of `bytes` is read, taking them when it is; once one
  // did not fit, nothing is left.
  Read take(std::uint64_t bytes) {
    if (bytes > kHashedFileBytes) return Read::TooLarge;
    if (bytes > left_) {
      left_ = 0;
      return Read::Spent;
    }
    left_ -= bytes;
    return Read::Whole;
  }
  std::uint64_t total() const { return total_; }

 private:
  std::uint64_t total_;
  std::uint64_t left_;
};

}  // namespace velorin
