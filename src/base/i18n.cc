/*
 * Turns an English template into the text shown to the user: looks it up in the Spanish map when
 * that language is current, then fills its placeholders. The language is one process-wide atomic,
 * while the map is built once and only read afterwards. A defective table is reported through the
 * plain filler, not the translating one, because translating could need the very map being built.
 * Joining a list does go through the translation, so its "and" follows the language.
 */
#include "base/i18n.h"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <system_error>

#include "base/diagnostics.h"
#include "base/json/json.h"
#include "base/text.h"

namespace velorin {

namespace {

// Relaxed access is enough, as no other data is published through this value.
std::atomic<MessageLanguage> g_language{MessageLanguage::English};

// An unsigned decimal number: an optional single "+" and one or more digits,
// nothing else, fitting in 64 bits. Leading zeros are allowed.
std::optional<std::uint64_t> placeholder_index(std::string_view content) {
  if (!content.empty() && content.front() == '+') content.remove_prefix(1);
  if (content.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : content) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before the multiplication, so the value cannot wrap; a number past 64 bits counts as
    // malformed.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

MessageArg::MessageArg(const std::filesystem::path& path) {
  // The converted text is a temporary, so the argument must own it instead of viewing it.
  own(lossy_utf8(path.native()));
}

MessageArg::MessageArg(double number) {
  // Room for every double written out in full: a sign and 309 digits at the
  // largest, a sign, "0." and up to 340 digits after the point at the
  // smallest.
  char buffer[400];
  auto written = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed);
  // to_chars writes no terminating zero, so the text is cut at the pointer it returns.
  own(written.ec == std::errc{} ? std::string(buffer, written.ptr) : std::string());
}

std::string fill_placeholders(std::string_view templ, std::span<const MessageArg> args) {
  std::string out;
  out.reserve(templ.size() + 16 * args.size());
  std::uint64_t counter = 0;
  std::size_t pos = 0;
  while (pos < templ.size()) {
    const std::size_t open = templ.find('{', pos);
    if (open == std::string_view::npos) break;
    // The nearest "}" closes the pair: in "{a {0}" the content is "a {0", which is no number, so
    // the whole stretch is copied unchanged.
    const std::size_t close = templ.find('}', open + 1);
    if (close == std::string_view::npos) break;
    const std::string_view content = templ.substr(open + 1, close - open - 1);
    std::optional<std::uint64_t> index;
    if (content.empty()) {
      // Only empty pairs move the counter, even when no argument is left for them: "{1}{}" with
      // "a" and "b" gives "ba".
      index = counter++;
    } else {
      index = placeholder_index(content);
    }
    if (!index || *index >= args.size()) {
      out.append(templ.substr(pos, close + 1 - pos));
    } else {
      out.append(templ.substr(pos, open - pos));
      out.append(args[*index].text());
    }
    pos = close + 1;
  }
  if (pos < templ.size()) out.append(templ.substr(pos));
  return out;
}

std::string translate_args(std::string_view english, std::span<const MessageArg> args) {
  std::string_view templ = english;
  if (current_language() == MessageLanguage::Spanish) {
    const MessageMap& messages = spanish_messages();
    // The view stays valid after this block because the map is static.
    if (auto it = messages.find(english); it != messages.end()) templ = it->second;
  }
  return fill_placeholders(templ, args);
}

namespace {

template <class Text>
std::string join_texts(std::span<const Text> items) {
  if (items.empty()) return {};
  if (items.size() == 1) return std::string(items.front());
  std::string head;
  // Stops before the last item: "a", "b", "c" give the head "a, b" and then "a, b and c".
  for (std::size_t i = 0; i + 1 < items.size(); ++i) {
    if (i > 0) head += ", ";
    head += items[i];
  }
  return translate("{} and {}", head, std::string_view(items.back()));
}

}  // namespace

std::string join_list(std::span<const std::string> items) {
  return join_texts(items);
}
std::string join_list(std::span<const std::string_view> items) {
  return join_texts(items);
}

MessageLanguage language_of_locale(std::optional<std::string_view> locale) {
  // Two letters decide, in either case: "ES_mx" is Spanish, a one-letter name English.
  if (!locale || locale->size() < 2) return MessageLanguage::English;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (lower((*locale)[0]) == 'e' && lower((*locale)[1]) == 's') return MessageLanguage::Spanish;
  return MessageLanguage::English;
}

MessageLanguage current_language() {
  return g_language.load(std::memory_order_relaxed);
}

void set_current_language(MessageLanguage language) {
  g_language.store(language, std::memory_order_relaxed);
}

Result<MessageMap, std::string> read_message_tables(std::span<const std::string_view> tables) {
  MessageMap merged;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    auto table = json::decode_text<std::map<std::string, std::string>>(tables[i]);
    if (!table) {
      return Err{fill_placeholders("locales/es/r{}.json is not a string map: {}",
                                   std::initializer_list<MessageArg>{
                                       MessageArg(i + 1), MessageArg(table.error().to_string())})};
    }
    // The map's keys are const and have to be copied; the values can be moved.
    for (auto& [key, value] : *table) merged.insert_or_assign(key, std::move(value));
  }
  return merged;
}

const MessageMap& spanish_messages() {
  // Built on first use in Spanish; concurrent first users wait for it.
  static const MessageMap messages = [] {
    auto read = read_message_tables(embedded_spanish_tables());
    if (!read) {
      print_line(stderr, read.error());
      std::abort();
    }
    return std::move(read.value());
  }();
  return messages;
}

}  // namespace velorin
