#pragma once

// How many bytes of file content a scan reads to fingerprint what it finds.
// A file is streamed through the hash, so its size costs time, not memory,
// but without a bound a few sparse files of the largest size an agent file
// may have would hold every scan for minutes. Each finding list (a
// project's, or one of the scan's other stages) reads from a budget of its
// own, so what it reads never depends on the order threads ran in; past it
// a file enters its fingerprint by its size and time of change, and the
// finding says which file was the first.

#include <cstdint>

namespace velorin {

// What one project may read: far more than the text of any real harness.
inline constexpr std::uint64_t kProjectHashBytes = 64ull << 20;
// What the projects together may read, shared evenly among them.
inline constexpr std::uint64_t kProjectsHashBytes = 512ull << 20;
// What each of the scan's other finding lists may read: the agents' own
// files, Velorin's harness, the retired tools, the scan's own findings.
inline constexpr std::uint64_t kStageHashBytes = 128ull << 20;

// The budget of one finding list. Files are read whole or not at all, in
// the order the checks ask for them; the first file that does not fit
// spends the rest, so what is read does not depend on the sizes of the
// files after it. A list belongs to one thread at a time, and so does its
// budget.
class HashBudget {
 public:
  explicit HashBudget(std::uint64_t bytes = kStageHashBytes) : total_(bytes), left_(bytes) {}
  // Takes `bytes` when they are left; false, and nothing is left from then
  // on, when not.
  bool take(std::uint64_t bytes) {
    if (bytes > left_) {
      left_ = 0;
      return false;
    }
    left_ -= bytes;
    return true;
  }
  std::uint64_t total() const { return total_; }

 private:
  std::uint64_t total_;
  std::uint64_t left_;
};

// A project's share of kProjectsHashBytes among `projects`, at most
// kProjectHashBytes.
constexpr std::uint64_t project_hash_share(std::uint64_t projects) {
  const std::uint64_t even = kProjectsHashBytes / (projects == 0 ? 1 : projects);
  return even < kProjectHashBytes ? even : kProjectHashBytes;
}

}  // namespace velorin
