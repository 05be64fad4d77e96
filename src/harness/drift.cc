/*
 * Matches a drift text against four fixed beginnings, in order, and puts what follows into a
 * translated sentence; a text that fits none is shown whole under a general one. The two list
 * functions keep the length and order of their input, so a sentence and its drift text share an
 * index.
 */
#include "harness/drift.h"

#include <optional>

#include "base/i18n.h"
#include "base/text.h"

namespace velorin {

std::string describe_drift(std::string_view drift) {
  auto rest_after = [&](std::string_view beginning) -> std::optional<std::string_view> {
    if (!drift.starts_with(beginning)) return std::nullopt;
    return trim_unicode(drift.substr(beginning.size()));
  };
  if (auto rest = rest_after("missing link ")) {
    // Only the link's own path is shown: "missing link /a/b -> /c/d" gives "/a/b". Without an
    // arrow the whole rest is used.
    std::string_view link = *rest;
    if (auto arrow = link.find(" -> "); arrow != std::string_view::npos)
      link = link.substr(0, arrow);
    return translate("Velorin link missing: {}", link);
  }
  if (auto rest = rest_after("stale Velorin link ")) {
    return translate("Old Velorin link still there: {}", *rest);
  }
  if (auto rest = rest_after("Velorin instructions differ in ")) {
    return translate("Velorin instructions are out of date in {}", *rest);
  }
  if (auto rest = rest_after("Codex managed settings differ in ")) {
    return translate("Velorin's Codex settings are out of date in {}", *rest);
  }
  return translate("Velorin drift: {}", drift);
}

std::vector<std::string> describe_drift_lines(const std::vector<std::string>& drifts) {
  std::vector<std::string> lines;
  lines.reserve(drifts.size());
  for (const auto& drift : drifts) lines.push_back(describe_drift(drift));
  return lines;
}

std::vector<std::string> drift_texts(const std::vector<WiringChange>& changes) {
  std::vector<std::string> texts;
  texts.reserve(changes.size());
  for (const auto& change : changes) texts.push_back(change.drift);
  return texts;
}

}  // namespace velorin
