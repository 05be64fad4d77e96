#pragma once

// Message translation. Every text the core shows to the user is written in
// English with placeholders and passed through `translate`; the English text
// is the key of the embedded Spanish tables.
//
//   translate("{} did not finish within {} s", program, 20)
//   translate("Cannot read {}: {}", path, error.message())
//
// Placeholders: "{}" takes the next argument in order; a brace pair holding
// an unsigned decimal number ("{0}", "{1}", "{+1}", "{01}") takes the
// argument at that position, counting from 0. A placeholder that is
// malformed or names a missing argument stays in the text unchanged, and a
// "{" with no "}" after it ends the filling (the rest is copied as it is).
// Arguments are inserted as they are and never scanned for placeholders.
//
// Arguments may be texts (std::string, std::string_view, const char*),
// paths (their display text, invalid UTF-8 replaced by U+FFFD), integers
// and floating-point numbers (plain decimal form), and anything with a
// `message()` or `to_string()` member returning a text (OsError,
// json::Error). A MessageArg refers to the text it was given without copying
// it, so it serves for the duration of one call only.

#include <charconv>
#include <concepts>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/result.h"

namespace velorin {

// One argument of a message, held as its text.
class MessageArg {
 public:
  MessageArg(std::string_view text) : view_(text) {}         // NOLINT: implicit
  MessageArg(const std::string& text) : view_(text) {}       // NOLINT
  MessageArg(const char* text) : view_(text ? text : "") {}  // NOLINT
  MessageArg(const std::filesystem::path& path);             // NOLINT
  template <class T>
  requires(std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char>)
      MessageArg(T number) {  // NOLINT
    char buffer[24];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
    own(std::string(buffer, end));
  }
  MessageArg(double number);                                             // NOLINT
  MessageArg(float number) : MessageArg(static_cast<double>(number)) {}  // NOLINT
  template <class T>
  requires requires(const T& v) {
    { v.message() } -> std::convertible_to<std::string>;
  }
  MessageArg(const T& value) {  // NOLINT
    own(value.message());
  }
  template <class T>
  requires(
      requires(const T& v) {
        { v.to_string() } -> std::convertible_to<std::string>;
      } &&
      !requires(const T& v) { v.message(); }) MessageArg(const T& value) {  // NOLINT
    own(value.to_string());
  }

  MessageArg(const MessageArg& other) { *this = other; }
  MessageArg& operator=(const MessageArg& other) {
    if (this != &other) {
      owned_ = other.owned_;
      view_ = other.owns_ ? std::string_view(owned_) : other.view_;
      owns_ = other.owns_;
    }
    return *this;
  }

  std::string_view text() const { return view_; }

 private:
  void own(std::string text) {
    owned_ = std::move(text);
    view_ = owned_;
    owns_ = true;
  }
  std::string owned_;
  std::string_view view_;
  bool owns_ = false;
};

// The language messages are shown in. English when the process starts.
enum class MessageLanguage { English, Spanish };

// Fills a template's placeholders (the rules above) without looking anything
// up.
std::string fill_placeholders(std::string_view templ, std::span<const MessageArg> args);

// The text in the current language with its placeholders filled. Never
// fails: a text the Spanish tables lack is filled in English.
std::string translate_args(std::string_view english, std::span<const MessageArg> args);

template <class... Args>
std::string translate(std::string_view english, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return translate_args(english, {});
  } else {
    const MessageArg list[] = {MessageArg(args)...};
    return translate_args(english, list);
  }
}

// Joins texts as an enumeration: "" for none, the item for one, otherwise
// "a, b" and the last item through the translated "{} and {}".
std::string join_list(std::span<const std::string> items);
std::string join_list(std::span<const std::string_view> items);

// The language a locale name stands for (none: no locale available).
MessageLanguage language_of_locale(std::optional<std::string_view> locale);

// The current language; safe to read and write from any thread. A change is
// seen by the next `translate` on every thread.
MessageLanguage current_language();
void set_current_language(MessageLanguage language);

// English text -> Spanish text.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using MessageMap = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;

// The embedded Spanish tables (JSON text), in merge order: r1, r2, r3.
std::span<const std::string_view> embedded_spanish_tables();

// Merges message tables given as JSON text in order; a key already present
// takes the later value. A table that is not a JSON object of strings
// followed only by white space gives "locales/es/r{}.json is not a string
// map: {}" with the table's number (counted from 1) and the reader's error.
Result<MessageMap, std::string> read_message_tables(std::span<const std::string_view> tables);

// The merged embedded tables, read once on first use. A defective table
// ends the program with the message above.
const MessageMap& spanish_messages();

}  // namespace velorin
