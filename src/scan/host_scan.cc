/*
 * Shared helpers for the host checks: they word paths and lists for findings, and record findings
 * in the HostScan. could_not_read and report_left_out_entries lead to the same kind of finding,
 * the second only when entries were refused.
 */
#include "scan/host_scan.h"

#include <glib.h>

#include <utility>

#include "base/i18n.h"
#include "base/text.h"
#include "harness/short_texts.h"

namespace velorin {

namespace fs = std::filesystem;

// Relies on relative_path_text leaving a leading "/" on a path outside home, which must not get
// "~/" in front.
std::string home_relative_text(const fs::path& home, const fs::path& path) {
  std::string rel = relative_path_text(home, path);
  if (rel.starts_with('/') || rel.find(':') != std::string::npos) return rel;
  return "~/" + rel;
}

std::string capitalize_first(std::string_view text) {
  if (text.empty()) return {};
  const std::string valid = lossy_utf8(text);
  // Length in bytes of the first character, 2 for "é". The text is made valid UTF-8 first, since
  // GLib's upper-casing expects that; only these bytes are converted and the rest is appended from
  // there.
  const std::size_t first = utf8_sequence_length(valid, 0);
  gchar* upper = g_utf8_strup(valid.data(), static_cast<gssize>(first));
  std::string out = upper ? std::string(upper) : valid.substr(0, first);
  g_free(upper);
  out.append(valid, first);
  return out;
}

std::string bullet_list(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& line : bullet_lines(texts)) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

void add_item_finding(HostScan& scan, PendingFinding pending,
                      const std::vector<std::size_t>& positions) {
  // Links the id that record_finding returns. Positions are not range-checked, so they must come
  // from items already pushed.
  const std::string id = record_finding(scan.findings, std::move(pending));
  for (std::size_t position : positions) scan.items[position].finding_ids.push_back(id);
}

void could_not_read(HostScan& scan, std::optional<Host> agent, const fs::path& path,
                    std::string_view what, std::string_view error) {
  incomplete_finding(scan.findings, FindingScope::global(agent),
                     relative_path_text(scan.home, path), translate("Could not read {}", what),
                     error, {path});
}

void report_left_out_entries(HostScan& scan, const SourceEntries& entries,
                             std::optional<Host> agent, const fs::path& path,
                             std::string_view what) {
  if (std::optional<std::string> refusal = entries.refusal()) {
    could_not_read(scan, agent, path, what, *refusal);
  }
}

}  // namespace velorin
