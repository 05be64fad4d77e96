/*
 * Serves lookups over the generated tables: page files are found by path and decompressed on each
 * request, HTML gets a policy built from the configured directives, and shell operations are
 * checked against a capability. Nothing here is cached or changed, so the functions share only
 * constant data.
 */
#include "desktop/app_context.h"

#include <brotli/decode.h>

#include <algorithm>

namespace velorin {

std::span<const EmbeddedAsset> embedded_assets() {
  return {kEmbeddedAssets, kEmbeddedAssetCount};
}

const EmbeddedAsset* find_asset(std::string_view path) {
  auto assets = embedded_assets();
  // The binary search relies on the table being sorted by the same byte order that string_view's <
  // uses.
  auto it = std::lower_bound(assets.begin(), assets.end(), path,
                             [](const EmbeddedAsset& a, std::string_view p) { return a.path < p; });
  // The search yields the first path not less than the one asked for, which may be just a
  // neighbour.
  if (it == assets.end() || it->path != path) return nullptr;
  return &*it;
}

Result<std::string, std::string> decompress_asset(const EmbeddedAsset& asset) {
  std::string out(asset.size, '\0');
  // Goes in as the buffer's capacity and comes back as the number of bytes written.
  std::size_t decoded = out.size();
  auto status = BrotliDecoderDecompress(asset.brotli.size(),
                                        reinterpret_cast<const std::uint8_t*>(asset.brotli.data()),
                                        &decoded, reinterpret_cast<std::uint8_t*>(out.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS) {
    return Err{std::string(asset.path) + " does not decompress"};
  }
  // Output larger than the buffer already failed above; this catches data that ends short of the
  // recorded size.
  if (decoded != asset.size) {
    return Err{std::string(asset.path) + " decompresses to " + std::to_string(decoded) +
               " bytes instead of " + std::to_string(asset.size)};
  }
  return out;
}

std::string configured_content_security_policy() {
  std::string out;
  for (std::size_t i = 0; i < kCspDirectiveCount; ++i) {
    if (i > 0) out += "; ";
    out += kCspDirectives[i].name;
    out += ' ';
    out += kCspDirectives[i].sources;
  }
  return out;
}

std::optional<std::string> content_security_policy_for(const EmbeddedAsset& asset) {
  if (asset.mime_type != "text/html") return std::nullopt;
  std::string policy = configured_content_security_policy();
  policy += "; script-src 'self' ";
  policy += kShellScriptHash;
  return policy;
}

bool window_pattern_matches(std::string_view pattern, std::string_view label) {
  // Iterative glob with one back-tracking point: linear in practice, and the
  // patterns are the program's own.
  std::size_t p = 0, l = 0, star = std::string_view::npos, resume = 0;
  while (l < label.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // Lets the star match nothing at first, remembering where to resume.
      star = p++;
      resume = l;
    } else if (p < pattern.size() && pattern[p] == label[l]) {
      ++p;
      ++l;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last star takes one more character and matching restarts after it. With
      // "*n" and "nan", the first n uses up the pattern, so the star grows to "n", then "na", and
      // the final n matches.
      p = star + 1;
      l = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Pattern text left over means the label ended too early; trailing stars were skipped as empty
  // runs.
  return p == pattern.size();
}

bool operation_allowed(const Capability& capability, std::string_view operation,
                       std::string_view window_label, bool local) {
  if (operation.find(':') == std::string_view::npos) return true;
  if (capability.local && !local) return false;
  bool window_granted = std::any_of(
      capability.windows.begin(), capability.windows.end(),
      [&](const char* pattern) { return window_pattern_matches(pattern, window_label); });
  if (!window_granted) return false;
  // Operations are compared whole; only window labels take patterns.
  return std::any_of(capability.operations.begin(), capability.operations.end(),
                     [&](const char* granted) { return operation == granted; });
}

}  // namespace velorin
