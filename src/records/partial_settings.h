#pragma once

// settings.json as read back: every key may be missing or null, and the
// older name of the harness folder's key is still understood, so files of
// earlier versions and hand-edited ones keep loading.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"
#include "base/result.h"
#include "records/settings.h"

namespace velorin {

struct Partial {
  std::optional<std::vector<std::string>> roots;
  std::optional<bool> velorin_code;
  std::optional<std::string> harness_path;
  // The legacy key: only read, never written.
  std::optional<std::string> velorin_path;
  std::optional<std::uint32_t> scan_interval_minutes;
  std::optional<Notify> notify;
  std::optional<Theme> theme;
  std::optional<Palette> palette;
  std::optional<Fonts> fonts;
  std::optional<std::vector<std::string>> hidden_providers;
  std::optional<Language> language;
  std::optional<bool> setup_done;

  bool operator==(const Partial&) const = default;
};

json::Outcome decode(const json::Value& v, Partial& out, const json::Context& ctx);

// Decodes the bytes of settings.json. The error carries the line and column
// where decoding stopped; nothing of an invalid text is returned.
Result<Partial, json::Error> read_partial_settings(std::string_view bytes);

}  // namespace velorin
