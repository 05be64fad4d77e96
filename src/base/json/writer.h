#pragma once

// Writing JSON text: the compact form (replies, events) and the indented
// form (files), byte for byte as stored files have always been written.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.h"

namespace velorin::json {

// Builds JSON text in the compact form or the indented form (members on
// their own lines, "key": value, empty containers as {} and []).
class Writer {
 public:
  // `indent` empty: compact form.
  explicit Writer(std::string& out, std::string_view indent = {});

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view k);
  void string(std::string_view s);
  void boolean(bool b);
  void integer(std::int64_t n);
  void unsigned_integer(std::uint64_t n);
  void floating(double d);
  void null();
  // A value already encoded as compact JSON text; re-indented when pretty.
  void raw_value(const Value& v);

  // Convenience: key then value.
  template <class T>
  void field(std::string_view k, const T& v);

 private:
  void before_value();
  // The separator and line break before a member or an item.
  void next_entry();
  void newline();
  void open(char bracket);
  void close(char bracket);
  std::string& out_;
  std::string indent_;
  // How many entries each open container holds so far, outermost first.
  std::vector<std::size_t> counts_;
  bool after_key_ = false;
};

// Escapes a text as a JSON string literal, quotes included.
void write_string(std::string& out, std::string_view s);
// A text as the decoders' messages show it: quoted, with quotes,
// backslashes and control characters escaped ("\0", "\u{1b}").
std::string debug_quoted(std::string_view s);
// Shortest text that reads back as the same double ("1.0", "7.5", "1e21").
std::string format_double(double d);

std::string to_compact(const Value& v);
std::string to_pretty(const Value& v);

// Writing values of the common types; records add their own
// `void write(Writer&, const Record&)` next to their type (found by ADL).
void write(Writer& w, const std::string& s);
void write(Writer& w, std::string_view s);
void write(Writer& w, const char* s);
void write(Writer& w, bool b);
void write(Writer& w, int n);
void write(Writer& w, long n);
void write(Writer& w, long long n);
void write(Writer& w, unsigned n);
void write(Writer& w, unsigned long n);
void write(Writer& w, unsigned long long n);
void write(Writer& w, double d);
void write(Writer& w, const Value& v);
// A path's text; bytes that are not UTF-8 become U+FFFD, so a caller that
// must not lose them checks the path first.
void write(Writer& w, const std::filesystem::path& p);
template <class T>
void write(Writer& w, const std::optional<T>& v);
template <class T>
void write(Writer& w, const std::vector<T>& v);
template <class T>
void write(Writer& w, const std::map<std::string, T>& m);
template <class E>
requires requires {
  EnumNames<E>::names;
}
void write(Writer& w, E e) {
  w.string(enum_name(e));
}

// A record in the compact form (replies, events) or the indented form
// (files).
template <class T>
std::string encode_compact(const T& v) {
  std::string out;
  Writer w(out);
  write(w, v);
  return out;
}
template <class T>
std::string encode_pretty(const T& v) {
  std::string out;
  Writer w(out, "  ");
  write(w, v);
  return out;
}

template <class T>
void Writer::field(std::string_view k, const T& v) {
  key(k);
  write(*this, v);
}

template <class T>
void write(Writer& w, const std::optional<T>& v) {
  if (v) {
    write(w, *v);
  } else {
    w.null();
  }
}

template <class T>
void write(Writer& w, const std::vector<T>& v) {
  w.begin_array();
  for (const auto& item : v) write(w, item);
  w.end_array();
}

template <class T>
void write(Writer& w, const std::map<std::string, T>& m) {
  w.begin_object();
  for (const auto& [k, item] : m) {
    w.key(k);
    write(w, item);
  }
  w.end_object();
}

}  // namespace velorin::json
