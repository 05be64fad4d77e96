#include "quota/quota.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <tuple>

#include "base/i18n.h"
#include "base/json/writer.h"
#include "base/os_error.h"
#include "platform/record_file.h"

namespace velorin {
namespace {

// The history's text, its oldest points dropped while it is longer than a
// start reads.
std::string encode_quota_history_within_limit(std::vector<QuotaPoint>& history) {
  std::string text = encode_quota_history(history);
  if (text.size() <= kSessionsFileLimit) return text;
  std::size_t size = text.size();
  std::size_t dropped = 0;
  while (dropped < history.size() && size > kSessionsFileLimit) {
    size -= std::min(size, json::encode_compact(history[dropped]).size() + 1);  // with its comma
    ++dropped;
  }
  history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(dropped));
  return encode_quota_history(history);
}

}  // namespace

std::filesystem::path quota_history_path(const std::filesystem::path& data_folder) {
  return data_folder / kQuotaHistoryFileName;
}

Result<std::string, FileReadError> read_quota_file(const std::filesystem::path& path,
                                                   std::uint64_t limit) {
  return read_regular_file(path, limit);
}

LoadedQuotaHistory load_quota_history(const std::filesystem::path& data_folder) {
  const std::filesystem::path path = quota_history_path(data_folder);
  // A history that cannot be read whole is kept as an error, and the error
  // keeps it from being written over.
  auto bytes = read_quota_file(path, kSessionsFileLimit);
  if (!bytes) {
    if (bytes.error().kind == FileReadErrorKind::NotFound && bytes.error().os_code == ENOENT) {
      return {};
    }
    return {{}, translate("Cannot read quota history {}: {}", path, bytes.error().message())};
  }
  auto points = parse_quota_history(*bytes);
  if (!points) return {{}, translate("Cannot read quota history {}: {}", path, points.error())};
  return {std::move(*points), std::nullopt};
}

std::vector<QuotaPoint> points_of(const std::vector<QuotaWindow>& windows, std::int64_t now) {
  std::vector<QuotaPoint> points;
  points.reserve(windows.size());
  for (const QuotaWindow& w : windows) {
    points.push_back(QuotaPoint{w.provider, w.id, now, w.used_percent, w.resets_at});
  }
  return points;
}

void extend_quota_history(std::vector<QuotaPoint>& history, const std::vector<QuotaPoint>& points,
                          std::int64_t now) {
  const std::int64_t oldest = now - kQuotaHistoryRetentionSeconds;
  std::erase_if(history, [&](const QuotaPoint& p) { return p.observed_at < oldest; });
  if (!points.empty()) {
    // A new point of the same provider, window and second as a kept one is
    // the later reading of that second: it takes the kept one's place. Only
    // kept points within the new points' span of seconds can match, so just
    // those go into a map, where each new point is looked up.
    const auto [earliest, latest] = std::minmax_element(
        points.begin(), points.end(),
        [](const QuotaPoint& a, const QuotaPoint& b) { return a.observed_at < b.observed_at; });
    using Key = std::tuple<std::string, std::string, std::int64_t>;
    std::map<Key, std::size_t> known;
    for (std::size_t i = 0; i < history.size(); ++i) {
      const QuotaPoint& p = history[i];
      if (p.observed_at >= earliest->observed_at && p.observed_at <= latest->observed_at) {
        known.insert_or_assign(Key{p.provider, p.id, p.observed_at}, i);
      }
    }
    for (const QuotaPoint& point : points) {
      auto [at, added] =
          known.try_emplace(Key{point.provider, point.id, point.observed_at}, history.size());
      if (added) {
        history.push_back(point);
      } else {
        history[at->second] = point;
      }
    }
  }
  std::stable_sort(history.begin(), history.end(), [](const QuotaPoint& a, const QuotaPoint& b) {
    return a.observed_at < b.observed_at;
  });
}

void record_quota_readings(QuotaSnapshot& state, const std::filesystem::path& data_folder,
                           Result<RecordFileChange, LockError> update,
                           const std::vector<QuotaWindow>& fresh, std::int64_t now) {
  const std::vector<QuotaPoint> points = points_of(fresh, now);
  if (state.history_error) {
    extend_quota_history(state.history, points, now);
    return;
  }
  // The desktop and velorin-cmd both record readings: each adds its own to
  // the history as the file holds it now, under the file's lock.
  const std::filesystem::path path = quota_history_path(data_folder);
  if (!update) {
    extend_quota_history(state.history, points, now);
    state.history_error = translate("Cannot save quota history: {}", update.error());
    return;
  }
  auto bytes = update->read(kSessionsFileLimit);
  if (bytes) {
    auto kept = parse_quota_history(*bytes);
    if (!kept) {
      extend_quota_history(state.history, points, now);
      state.history_error = translate("Cannot read quota history {}: {}", path, kept.error());
      return;
    }
    state.history = std::move(*kept);
  } else if (!bytes.error().not_found()) {
    extend_quota_history(state.history, points, now);
    state.history_error =
        translate("Cannot read quota history {}: {}", path, bytes.error().message());
    return;
  }
  // A missing file starts from the history held (none, at a first start).
  extend_quota_history(state.history, points, now);
  auto written = update->write(encode_quota_history_within_limit(state.history));
  if (!written) state.history_error = translate("Cannot save quota history: {}", written.error());
}

QuotaManager::QuotaManager(std::filesystem::path data_folder)
    : QuotaManager(data_folder, load_quota_history(data_folder)) {}

QuotaManager::QuotaManager(std::filesystem::path data_folder, LoadedQuotaHistory loaded)
    : data_folder_(std::move(data_folder)) {
  state_.history = std::move(loaded.points);
  state_.history_error = std::move(loaded.error);
}

QuotaSnapshot QuotaManager::snapshot() const {
  std::lock_guard lock(state_lock_);
  return state_;
}

}  // namespace velorin
