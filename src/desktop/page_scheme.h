#pragma once

// The page's own origin: the embedded front end served from a custom secure
// scheme, with its content-security policy sent as a response header.

#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>

namespace velorin {

inline constexpr char kPageScheme[] = "velorin";
inline constexpr char kPageOrigin[] = "velorin://localhost";
inline constexpr char kPageStartUri[] = "velorin://localhost/";

// Whether a URI belongs to the page's origin.
bool is_page_uri(std::string_view uri);

// The URL path of a page URI ("/" serves "/index.html"), or none for another
// origin.
std::optional<std::string> page_path_of(std::string_view uri);

// Registers the scheme on the web context: secure, allowed for CORS, served
// from the embedded files.
void register_page_scheme(WebKitWebContext* context);

}  // namespace velorin
