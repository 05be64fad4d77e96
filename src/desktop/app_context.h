#pragma once

// The application context compiled into the program: the configuration, the
// front end's files (brotli-compressed), the shell's own page script with its
// hash, and the main window's grants. The tables are generated at build time
// from ui/ and config/ (tools/embed-assets.mjs).

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velorin {

struct EmbeddedAsset {
  std::string_view path;       // URL path, "/index.html"
  std::string_view mime_type;  // "text/html"
  std::string_view brotli;     // the file's bytes, brotli-compressed
  std::size_t size;            // the file's size once decompressed
};

struct CspDirective {
  std::string_view name;
  std::string_view sources;
};

struct AppConfiguration {
  std::string_view product_name;
  std::string_view binary_name;
  std::string_view version;
  std::string_view identifier;
  std::string_view description;
  std::string_view update_endpoint;
  std::string_view update_pubkey;
  std::string_view windows_install_mode;
};

// What the page of a window may call of the shell itself.
struct Capability {
  std::string_view identifier;
  std::span<const char* const> windows;  // window-label patterns ("*" matches any run)
  bool local;                            // only the page served from the embedded files
  std::span<const char* const> operations;
};

// Generated tables.
extern const EmbeddedAsset kEmbeddedAssets[];  // sorted by path
extern const std::size_t kEmbeddedAssetCount;
extern const std::string_view kShellScript;
extern const std::string_view kShellScriptHash;  // "'sha256-<base64>'"
extern const std::string_view kWindowIcon;       // PNG
extern const CspDirective kCspDirectives[];
extern const std::size_t kCspDirectiveCount;
extern const AppConfiguration kAppConfiguration;
extern const Capability kMainCapability;

std::span<const EmbeddedAsset> embedded_assets();

// The asset at exactly this URL path, or none.
const EmbeddedAsset* find_asset(std::string_view path);

// The asset's bytes. Fails when the compressed data is damaged or does not
// decompress to the recorded size.
Result<std::string, std::string> decompress_asset(const EmbeddedAsset& asset);

// The configured policy: the directives in order, "name sources" joined by
// "; ".
std::string configured_content_security_policy();

// The policy sent with a served file: for an HTML page the configured policy
// with a script-src directive holding 'self' and the shell's script hash;
// none for other files.
std::optional<std::string> content_security_policy_for(const EmbeddedAsset& asset);

// Whether a page may call an operation of the shell. `window_label` is the
// calling window's label; `local` tells that the page is the one served from
// the embedded files. The program's own commands (names without a ":") are
// always let through; an operation of the shell ("window:close") only when
// the capability grants it to that window.
bool operation_allowed(const Capability& capability, std::string_view operation,
                       std::string_view window_label, bool local);

// Matches a window label against a pattern in which "*" stands for any run
// of characters.
bool window_pattern_matches(std::string_view pattern, std::string_view label);

}  // namespace velorin
