/*
 * Turns the JSON entry of an MCP server into the texts shown for it: a command line or URL, and a
 * location. A string "url" decides that an entry is remote, before any "command" is looked at.
 * Text taken from the entry loses its URL credentials before it is returned, either through
 * without_url_credentials or, for the location, by cutting the authority down to its host.
 */
#include "harness/mcp_text.h"

#include <vector>

#include "base/i18n.h"
#include "harness/short_texts.h"

namespace velorin {
namespace {

// The pointer refers to text inside `entry`, so it must not outlive it. Null stands for a missing
// key, a value of another type or an entry that is not an object.
const std::string* string_member(const json::Value& entry, std::string_view key) {
  if (!entry.is_object()) return nullptr;
  const json::Value* v = entry.find(key);
  return v && v->is_string() ? &v->text() : nullptr;
}

bool is_scheme_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

bool ends_authority(char c) {
  return c == '/' || c == '?' || c == '#';
}

}  // namespace

std::string without_url_credentials(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  std::size_t search = 0;
  for (;;) {
    std::size_t sep = text.find("://", search);
    if (sep == std::string_view::npos) break;
    std::size_t authority = sep + 3;
    search = authority;
    // A URL has a scheme of at least one character before "://".
    if (sep == 0 || !is_scheme_char(text[sep - 1])) continue;
    std::size_t end = authority;
    while (end < text.size() && !ends_authority(text[end])) ++end;
    // The last "@" counts, so a password that itself holds an "@" is dropped whole.
    std::size_t at = text.substr(authority, end - authority).rfind('@');
    if (at == std::string_view::npos) continue;
    out.append(text.substr(copied, authority - copied));
    copied = authority + at + 1;
    search = copied;
  }
  out.append(text.substr(copied));
  return out;
}

std::string mcp_server_command_text(const json::Value& entry) {
  if (const std::string* url = string_member(entry, "url")) return without_url_credentials(*url);

  std::vector<std::string_view> pieces;
  if (const std::string* command = string_member(entry, "command")) pieces.push_back(*command);
  if (entry.is_object()) {
    if (const json::Value* args = entry.find("args"); args && args->is_array()) {
      for (const json::Value& arg : args->items()) {
        if (arg.is_string()) pieces.push_back(arg.text());
      }
    }
  }
  std::string joined;
  for (std::string_view piece : pieces) {
    // Skipped before the separator is added, so an empty argument leaves no double space.
    if (piece.empty()) continue;
    if (!joined.empty()) joined += ' ';
    joined += without_url_credentials(piece);
  }
  // Credentials go before shortening: a cut could fall between a password
  // and the "@" that marks it.
  return shorten_text(joined, 300);
}

std::string mcp_server_location(const json::Value& entry) {
  const std::string* url = string_member(entry, "url");
  if (!url) return translate("Local server");

  std::string_view rest = *url;
  if (std::size_t sep = rest.find("://"); sep != std::string_view::npos) {
    rest = rest.substr(sep + 3);
  }
  // Without a "/", "?" or "#" the search gives npos and the whole rest is the authority.
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority = authority.substr(at + 1);
  }
  std::string_view host;
  if (authority.starts_with('[')) {
    // The colons of an IPv6 address are not port separators, so the closing bracket ends the host:
    // "[::1]:80" gives "[::1" and then "::1".
    host = authority.substr(0, authority.find(']'));
    while (host.starts_with('[')) host.remove_prefix(1);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  if (host.empty()) return translate("Remote server");
  return translate("Remote server at {}", host);
}

}  // namespace velorin
