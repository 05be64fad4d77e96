#include "core/settings_file.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>

#include "base/i18n.h"
#include "base/paths.h"
#include "base/text.h"
#include "platform/file_kind.h"
#include "platform/file_read.h"
#include "records/partial_settings.h"

namespace velorin {
namespace {

// The line shown for a problem in the text. The reader reports a repeated
// key where it stood before the key's colon, which is lines below the key
// when the colon comes later; the user looks for the key, so its closing
// quote's line is shown.
std::uint32_t problem_line(std::string_view text, const json::Error& error) {
  std::uint32_t line = error.position.line == 0 ? 1 : error.position.line;
  if (!error.message.starts_with("duplicate field `")) return line;
  // The offset just past the last byte the reader took.
  std::size_t offset = 0;
  for (std::uint32_t l = 1; l < line; ++l) {
    offset = text.find('\n', offset);
    if (offset == std::string_view::npos) return line;
    ++offset;
  }
  offset += error.position.column;
  if (offset > text.size()) return line;
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (offset > 0 && is_space(text[offset - 1])) {
    if (text[offset - 1] == '\n') --line;
    --offset;
  }
  return line;
}

Settings unusable_file_defaults() {
  Settings s;
  s.setup_done = true;
  return s;
}

Settings complete(const Partial& p, const std::filesystem::path& home) {
  Settings s;
  s.setup_done = true;
  for_each_settings_field(
      [](std::string_view, auto& value, const auto& given) {
        if (given) value = *given;
      },
      s, p);

  // Files of older versions named only the harness folder; an existing
  // folder there turns the harness code on. The text is kept as written.
  if (!p.velorin_code && !p.harness_path && p.velorin_path) {
    std::filesystem::path folder = expand_home(trim_unicode(*p.velorin_path), home);
    if (!folder.empty() && is_folder_following_links(folder)) {
      s.harness_path = *p.velorin_path;
      s.velorin_code = true;
    }
  }
  return s;
}

}  // namespace

LoadedSettings load_settings_file(const std::filesystem::path& path,
                                  const std::filesystem::path& home) {
  return settings_from_read(path, read_regular_file(path, kSettingsFileLimit), home);
}

LoadedSettings settings_from_read(const std::filesystem::path& path,
                                  const Result<std::string, FileReadError>& bytes,
                                  const std::filesystem::path& home) {
  if (!bytes) {
    if (bytes.error().os_code == ENOENT) return LoadedSettings{Settings{}, std::nullopt};
    return LoadedSettings{unusable_file_defaults(),
                          translate("cannot read {}: {}", path, bytes.error())};
  }
  auto partial = read_partial_settings(*bytes);
  if (!partial && !partial.error().position.known()) {
    // Only the memory limit's error has no place: the file is too large.
    return LoadedSettings{unusable_file_defaults(),
                          translate("cannot read {}: {}", path, partial.error().message)};
  }
  if (!partial) {
    std::uint32_t line = problem_line(*bytes, partial.error());
    return LoadedSettings{
        unusable_file_defaults(),
        translate("{} is not valid (the problem is on line {}); Velorin uses the defaults until "
                  "you save the settings",
                  path, line)};
  }
  return LoadedSettings{normalize_settings(complete(*partial, home)), std::nullopt};
}

Settings normalize_settings(Settings settings) {
  std::vector<std::string> roots;
  for (const auto& root : settings.roots) {
    std::string_view trimmed = trim_unicode(root);
    if (!trimmed.empty()) roots.emplace_back(trimmed);
  }
  settings.roots = std::move(roots);
  settings.harness_path = std::string(trim_unicode(settings.harness_path));
  settings.scan_interval_minutes =
      std::clamp<std::uint32_t>(settings.scan_interval_minutes, 1, 1440);
  auto& hidden = settings.hidden_providers;
  std::sort(hidden.begin(), hidden.end());
  hidden.erase(std::unique(hidden.begin(), hidden.end()), hidden.end());
  return settings;
}

Result<Validations, std::string> load_validations(const std::filesystem::path& path) {
  return validations_from_read(path, read_regular_file(path, kValidationsFileLimit));
}

Result<Validations, std::string> validations_from_read(
    const std::filesystem::path& path, const Result<std::string, FileReadError>& bytes) {
  if (!bytes) {
    if (bytes.error().os_code == ENOENT) return Validations{};
    return Err{translate("cannot read {}: {}", path, bytes.error())};
  }
  auto decoded = decode_validations(*bytes);
  if (!decoded) {
    // Only the memory limit's error has no place: the file is too large.
    if (!decoded.error().position.known()) {
      return Err{translate("cannot read {}: {}", path, decoded.error().message)};
    }
    std::uint32_t line = decoded.error().position.line;
    if (line == 0) line = 1;
    return Err{translate("{} is not valid (the problem is on line {})", path, line)};
  }
  return std::move(decoded).value();
}

void apply_validations(std::vector<Finding>& findings, const Validations& validations) {
  for (Finding& finding : findings) {
    auto approval = finding.validatable ? validations.find(finding.id) : validations.end();
    if (approval == validations.end()) {
      finding.review = ReviewState::Unreviewed;
      finding.validated_at.reset();
      finding.note.reset();
      continue;
    }
    finding.review =
        approval->second.hash == finding.hash ? ReviewState::Validated : ReviewState::Changed;
    finding.validated_at = approval->second.validated_at;
    finding.note = approval->second.note;
  }
}

ReviewIndex index_review_states(const std::vector<Finding>& findings) {
  ReviewIndex index;
  for (const Finding& finding : findings) index.insert_or_assign(finding.id, finding.review);
  return index;
}

}  // namespace velorin
