#include "quota/quota.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "base/i18n.h"
#include "base/os_error.h"
#include "platform/atomic_write.h"

namespace velorin {

std::filesystem::path quota_history_path(const std::filesystem::path& data_folder) {
  return data_folder / kQuotaHistoryFileName;
}

Result<std::string, int> read_quota_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Err{errno};
  std::string bytes;
  std::array<char, 64 * 1024> buffer;
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) break;  // a pipe without data: nothing more to read
      int code = errno;
      ::close(fd);
      return Err{code};
    }
    if (n == 0) break;
    bytes.append(buffer.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

LoadedQuotaHistory load_quota_history(const std::filesystem::path& data_folder) {
  const std::filesystem::path path = quota_history_path(data_folder);
  auto bytes = read_quota_file(path);
  if (!bytes) {
    if (bytes.error() == ENOENT) return {};
    return {{}, translate("Cannot read quota history {}: {}", path, os_error_text(bytes.error()))};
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
  for (const QuotaPoint& point : points) {
    const bool known = std::any_of(history.begin(), history.end(), [&](const QuotaPoint& p) {
      return p.observed_at == point.observed_at && p.provider == point.provider && p.id == point.id;
    });
    if (!known) history.push_back(point);
  }
  std::stable_sort(history.begin(), history.end(), [](const QuotaPoint& a, const QuotaPoint& b) {
    return a.observed_at < b.observed_at;
  });
}

void save_quota_history(const std::filesystem::path& data_folder,
                        const std::vector<QuotaPoint>& history,
                        std::optional<std::string>& history_error) {
  if (history_error) return;
  auto written = write_atomically(quota_history_path(data_folder), encode_quota_history(history));
  if (!written) history_error = translate("Cannot save quota history: {}", written.error());
}

void record_quota_readings(QuotaSnapshot& state, const std::filesystem::path& data_folder,
                           const std::vector<QuotaWindow>& fresh, std::int64_t now) {
  extend_quota_history(state.history, points_of(fresh, now), now);
  save_quota_history(data_folder, state.history, state.history_error);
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
