/*
 * Reads the release manifest's JSON into a `ReleaseManifest`, checking version and date before it
 * picks a download. Two shapes are accepted: a `platforms` object, searched with the caller's keys
 * in their order, or a url and signature at the root. `platform_keys` builds such a list for the
 * processor the program was compiled for.
 */
#include "self_update/manifest.h"

#include "base/json/json.h"
#include "base/text.h"

namespace velorin {
namespace {

// A member of another type counts as absent, so a numeric "version" falls back to "name".
std::optional<std::string> text_member(const json::Value& object, std::string_view key) {
  const auto* v = object.find(key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->text();
}

constexpr std::string_view kArchitecture =
#if defined(__x86_64__)
    "x86_64";
#elif defined(__aarch64__)
    "aarch64";
#elif defined(__i386__)
    "i686";
#else
    "unknown";
#endif

}  // namespace

std::vector<std::string> platform_keys() {
  const std::string base = "linux-" + std::string(kArchitecture);
  // The more specific key goes first, since the reader takes the first usable entry:
  // "linux-x86_64-app", then "linux-x86_64".
  return {base + "-app", base};
}

Result<ReleaseManifest> read_release_manifest(std::string_view text,
                                              const std::vector<std::string>& keys) {
  auto parsed = json::parse(text);
  if (!parsed) return Err{"the release manifest is not valid JSON: " + parsed.error().to_string()};
  const json::Value& root = *parsed;
  if (!root.is_object()) return Err{std::string("the release manifest is not a JSON object")};

  ReleaseManifest m;
  auto version = text_member(root, "version");
  if (!version) version = text_member(root, "name");
  if (!version) return Err{std::string("the release manifest has no version")};
  auto semver = parse_semver(*version);
  if (!semver)
    return Err{"the release manifest's version \"" + *version + "\" is not a semantic version"};
  m.version = *version;
  m.semver = std::move(*semver);
  m.notes = text_member(root, "notes");
  // A null date counts as absent, but one that is present and unreadable fails the whole manifest.
  if (const auto* date = root.find("pub_date"); date && !date->is_null()) {
    if (!date->is_string() || !parse_rfc3339(date->text())) {
      return Err{std::string("the release manifest's pub_date is not an RFC 3339 date")};
    }
    m.pub_date = date->text();
  }

  // Once `platforms` is an object, a url at the root is not consulted, even when no key matches; a
  // null one falls through to the root form.
  if (const auto* platforms = root.find("platforms"); platforms && !platforms->is_null()) {
    if (!platforms->is_object())
      return Err{std::string("the release manifest's platforms is not an object")};
    for (const auto& key : keys) {
      const auto* entry = platforms->find(key);
      if (!entry || !entry->is_object()) continue;
      auto url = text_member(*entry, "url");
      auto signature = text_member(*entry, "signature");
      // An entry lacking either member is passed over, so a later key can still supply both.
      if (url && signature) {
        m.url = std::move(*url);
        m.signature = std::move(*signature);
        return m;
      }
    }
    std::string tried;
    for (const auto& key : keys) tried += (tried.empty() ? "" : ", ") + key;
    return Err{"the release manifest has no entry with a url and a signature for " + tried};
  }
  auto url = text_member(root, "url");
  auto signature = text_member(root, "signature");
  if (!url || !signature) return Err{std::string("the release manifest has no url and signature")};
  m.url = std::move(*url);
  m.signature = std::move(*signature);
  return m;
}

}  // namespace velorin
