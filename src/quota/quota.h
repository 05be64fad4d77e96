#pragma once

// The quota subsystem's state: the history of readings kept in
// quota-history.json in the data folder, and `QuotaManager`, which holds the
// current snapshot for the whole application. The readers of the two
// providers return a `QuotaReading`.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "platform/file_read.h"
#include "platform/record_file.h"
#include "records/quota.h"

namespace velorin {

inline constexpr std::string_view kQuotaHistoryFileName = "quota-history.json";
// Points older than this (in seconds) leave the history at the next refresh.
inline constexpr std::int64_t kQuotaHistoryRetentionSeconds = 2'592'000;  // 30 days

// What one provider reader found: its windows in the reader's order and the
// signed-in account, when known.
struct QuotaReading {
  std::vector<QuotaWindow> windows;
  std::optional<QuotaAccount> account;

  bool operator==(const QuotaReading&) const = default;
};
// A reading, or why it failed (already in the user's language).
using QuotaReadResult = Result<QuotaReading, std::string>;

std::filesystem::path quota_history_path(const std::filesystem::path& data_folder);

// The history as read at start. A missing file is an empty history; any
// other read or decoding failure is an empty history with the error
// "Cannot read quota history {}: {}", after which the file must not be
// written over.
struct LoadedQuotaHistory {
  std::vector<QuotaPoint> points;
  std::optional<std::string> error;
};
LoadedQuotaHistory load_quota_history(const std::filesystem::path& data_folder);

// Adds the readings of one refresh taken at `now`: points older than the
// retention (a point exactly that old stays) are dropped, each new point
// replaces the one with the same provider, id and observedAt where there is
// one and is appended otherwise, and the history is sorted by observedAt,
// keeping the order of points taken at the same second.
void extend_quota_history(std::vector<QuotaPoint>& history, const std::vector<QuotaPoint>& points,
                          std::int64_t now);

// One point per window, observed at `now`.
std::vector<QuotaPoint> points_of(const std::vector<QuotaWindow>& windows, std::int64_t now);

// The history step of a refresh: the fresh windows become points, added to
// the history as quota-history.json holds it now (other processes record
// too; a missing file adds to the held history), trimmed and written as
// compact JSON, all under the file's lock; the held history becomes the
// file's. The file is never longer than the next start reads back
// (kSessionsFileLimit): past that, the oldest points are dropped first, so
// that a history that grew too long is not lost as unreadable. A file that
// cannot be read becomes the history error and is not written over; a
// failed write sets it to "Cannot save quota history: {}"; with the error
// set the file is not written again while the program runs, and only the
// held history grows.
//
// `update` is the file's change, begun by the caller before it took the
// state lock that guards `state`: a wait for another process's lock then
// never holds the state lock the page's snapshot takes.
void record_quota_readings(QuotaSnapshot& state, const std::filesystem::path& data_folder,
                           Result<RecordFileChange, LockError> update,
                           const std::vector<QuotaWindow>& fresh, std::int64_t now);

// The quota state of the application, created once at start. Refreshes run
// one at a time under the refresh lock, which is taken before the state
// lock; the state lock is only held for copies and for the merge at the end
// of a refresh, never while a provider's tool runs.
class QuotaManager {
 public:
  // Starts with the history read from the data folder and no readings.
  explicit QuotaManager(std::filesystem::path data_folder);
  QuotaManager(std::filesystem::path data_folder, LoadedQuotaHistory loaded);
  QuotaManager(const QuotaManager&) = delete;
  QuotaManager& operator=(const QuotaManager&) = delete;

  const std::filesystem::path& data_folder() const { return data_folder_; }
  std::mutex& refresh_lock() { return refresh_lock_; }

  // A copy of the held snapshot, taken under the state lock.
  QuotaSnapshot snapshot() const;

  // Runs `change` on the held snapshot under the state lock and returns
  // what it returns.
  template <class F>
  decltype(auto) with_state(F&& change) {
    std::lock_guard lock(state_lock_);
    return std::forward<F>(change)(state_);
  }

 private:
  std::filesystem::path data_folder_;
  std::mutex refresh_lock_;
  mutable std::mutex state_lock_;
  QuotaSnapshot state_;
};

// The whole content of a file read for the quotas, at most `limit` bytes,
// through the bounded reader: only a regular file (or a link to one) is
// opened, so a named pipe or a device in its place cannot hold the caller
// up or fill the memory.
Result<std::string, FileReadError> read_quota_file(const std::filesystem::path& path,
                                                   std::uint64_t limit);

}  // namespace velorin
