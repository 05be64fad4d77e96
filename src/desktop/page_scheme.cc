/*
 * Answers the web view's requests for the page's files out of the assets embedded in the program.
 * Registration ties serve_page_file to the scheme; each request's URI is then reduced to a path,
 * looked up, decompressed and sent with its headers, or ended with a not-found error. The origin
 * test goes through the same parsing as the serving, so the two cannot disagree on what belongs to
 * the page.
 */
#include "desktop/page_scheme.h"

#include <libsoup/soup.h>

#include "desktop/app_context.h"

namespace velorin {

bool is_page_uri(std::string_view uri) {
  return page_path_of(uri).has_value();
}

std::optional<std::string> page_path_of(std::string_view uri) {
  std::string_view origin = kPageOrigin;
  if (uri.substr(0, origin.size()) != origin) return std::nullopt;
  std::string_view rest = uri.substr(origin.size());
  if (rest.empty()) return "/index.html";
  if (rest.front() != '/') return std::nullopt;  // another host or a port
  // Query and fragment go before the comparison with "/", so "/?x=1" still gives "/index.html" and
  // "/a.js?v=1#top" gives "/a.js". With neither present, find_first_of returns npos and substr
  // keeps everything.
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest == "/") return "/index.html";
  return std::string(rest);
}

namespace {

void finish_not_found(WebKitURISchemeRequest* request, const std::string& what) {
  // The text may hold a requested URI, so it goes in through "%s": a percent sign in it is not
  // read as a format.
  g_autoptr(GError) error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s", what.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
}

void serve_page_file(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto path = page_path_of(uri ? uri : "");
  const EmbeddedAsset* asset = path ? find_asset(*path) : nullptr;
  if (!asset) {
    finish_not_found(request, std::string(uri ? uri : "") + " is not part of the page");
    return;
  }
  auto bytes = decompress_asset(*asset);
  if (!bytes) {
    finish_not_found(request, bytes.error());
    return;
  }
  // The bytes must outlive this function, because the stream reads them later. GBytes points into
  // this heap string without copying, and its free function deletes the string with the last
  // reference.
  auto* content = new std::string(std::move(*bytes));
  gsize size = content->size();
  g_autoptr(GBytes) data = g_bytes_new_with_free_func(
      content->data(), size, [](gpointer owner) { delete static_cast<std::string*>(owner); },
      content);
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(data);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  std::string mime(asset->mime_type);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  // The response takes the headers over.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  if (auto policy = content_security_policy_for(*asset)) {
    soup_message_headers_append(headers, "Content-Security-Policy", policy->c_str());
  }
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace

void register_page_scheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, kPageScheme, serve_page_file, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
}

}  // namespace velorin
