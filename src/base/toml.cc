/*
 * Parses TOML under a memory limit, compares parsed values and writes keys and values back as
 * one-line TOML. Parsing checks the cost of the text, rewrites newer forms into older ones, checks
 * the rewritten text too and only then runs the reader; failures come back as values, with their
 * place mapped to the original text. Writing appends recursively to one string, and keys that need
 * quotes share the escaping used for string values.
 */
#include "base/toml.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>
#include <tuple>
#include <utility>

#include "base/i18n.h"
#include "base/toml11_forms.h"

namespace velorin {

std::string TomlError::message() const {
  if (too_large) {
    // Refusals carry no line or column, so they get texts of their own. Depth and Searches name
    // their cause, and the rest report the memory limit that was applied.
    switch (refused) {
      case TomlRefusal::Depth:
        return nesting_limit_text(kTomlDepthLimit);
      case TomlRefusal::Searches:
        return translate(
            "the file has too many repeated keys to read (dotted keys and table names that "
            "reach tables named before)");
      case TomlRefusal::None:
      case TomlRefusal::Memory:
        break;
    }
    return parse_limit_text(memory_limit);
  }
  return translate("{} (line {}, column {})", description, line, column);
}

namespace {

bool utf8_continuation(char c) {
  // Continuation bytes have the top bits 10. In "é" (C3 A9) the mask gives C0 for the first byte
  // and 80 for the second, so only the second counts.
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The byte offset of a line and column (both from 1, columns in code
// points) of a text.
std::size_t offset_of_place(std::string_view text, std::uint32_t line, std::uint32_t column) {
  std::size_t at = 0;
  for (std::uint32_t l = 1; l < line; ++l) {
    auto lf = text.find('\n', at);
    // A line past the last one maps to the end of the text.
    if (lf == std::string_view::npos) return text.size();
    at = lf + 1;
  }
  // Each step passes one lead byte and its continuation bytes: in "é=1", column 2 is offset 2.
  // Stopping at the line feed keeps a column that is too large on its own line.
  for (std::uint32_t c = 1; c < column && at < text.size() && text[at] != '\n'; ++c) {
    ++at;
    while (at < text.size() && utf8_continuation(text[at])) ++at;
  }
  return at;
}

// The line and column of a byte offset, counted as the reader counts them.
std::pair<std::uint32_t, std::uint32_t> place_of_offset(std::string_view text, std::size_t offset) {
  // Clamping keeps both loops below inside the text.
  offset = std::min(offset, text.size());
  std::uint32_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t k = 0; k < offset; ++k) {
    if (text[k] == '\n') {
      ++line;
      line_start = k + 1;
    }
  }
  std::uint32_t column = 1;
  for (std::size_t k = line_start; k < offset; ++k) {
    // Counting only bytes that start a character makes this the reverse of offset_of_place: offset
    // 2 in "é=1" is column 2 again.
    if (!utf8_continuation(text[k])) ++column;
  }
  return {line, column};
}

}  // namespace

Result<toml::table, TomlError> parse_toml(std::string_view text, std::size_t memory_limit) {
  // A caller can lower the limit but not raise it above kParseMemoryLimit.
  memory_limit = std::min(memory_limit, kParseMemoryLimit);
  // The cost is judged before the reader runs, so a refused text is never parsed.
  if (const TomlRefusal refused = toml_cost(text).refusal(memory_limit);
      refused != TomlRefusal::None) {
    return Err{TomlError{"document too large", 0, 0, true, refused, memory_limit}};
  }
  // The reader takes TOML 1.0; the forms 1.1 adds are read through their
  // 1.0 equivalents, and a problem is placed in the text as written.
  const Toml11Rewrite rewrite = rewrite_toml11_forms(text);
  // This view may point into rewrite.text, so rewrite has to live until the error handling below
  // is done with it.
  const std::string_view read = rewrite.changed ? std::string_view(rewrite.text) : text;
  if (rewrite.changed) {
    // The reader gets the rewritten text, so the limit has to hold for that one as well.
    if (const TomlRefusal refused = toml_cost(read).refusal(memory_limit);
        refused != TomlRefusal::None) {
      return Err{TomlError{"document too large", 0, 0, true, refused, memory_limit}};
    }
  }
  try {
    return toml::parse(read);
  } catch (const toml::parse_error& e) {
    // The reader ends some descriptions with the character it found
    // (", saw 'x'"): a line end or a character of a secret has no place
    // in a message.
    std::string description(e.description());
    if (auto saw = description.rfind(", saw "); saw != std::string::npos) description.resize(saw);
    std::uint32_t line = e.source().begin.line;
    std::uint32_t column = e.source().begin.column;
    if (rewrite.changed && line != 0) {
      // The place becomes a byte offset in the rewritten text, then one in the original, then a
      // line and column there. Columns cannot be carried over directly, since a rewrite can shift
      // what follows it.
      const std::size_t at = offset_of_place(read, line, column);
      std::tie(line, column) = place_of_offset(text, rewrite.original_offset(at));
    }
    return Err{TomlError{std::move(description), line, column}};
  } catch (const std::exception& e) {
    // This handler has to come second, because toml::parse_error is a std::exception too and would
    // lose its place here. Other failures, such as running out of memory, have no place and get
    // zeros.
    return Err{TomlError{e.what(), 0, 0}};
  }
}

bool toml_values_equal(const toml::node& a, const toml::node& b) {
  // Types are not converted: the integer 1 and the float 1.0 are different values.
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case toml::node_type::table: {
      const auto& ta = *a.as_table();
      const auto& tb = *b.as_table();
      // Keys are unique within a table, so equal sizes and finding every key of one in the other
      // prove the same key set, whatever the order.
      if (ta.size() != tb.size()) return false;
      for (const auto& [key, value] : ta) {
        const toml::node* other = tb.get(key.str());
        if (!other || !toml_values_equal(value, *other)) return false;
      }
      return true;
    }
    case toml::node_type::array: {
      const auto& aa = *a.as_array();
      const auto& ab = *b.as_array();
      if (aa.size() != ab.size()) return false;
      // Arrays match by position, so [1, 2] differs from [2, 1].
      for (std::size_t i = 0; i < aa.size(); ++i) {
        if (!toml_values_equal(aa[i], ab[i])) return false;
      }
      return true;
    }
    case toml::node_type::string:
      return a.as_string()->get() == b.as_string()->get();
    case toml::node_type::integer:
      return a.as_integer()->get() == b.as_integer()->get();
    case toml::node_type::floating_point: {
      double x = a.as_floating_point()->get();
      double y = b.as_floating_point()->get();
      // NaN never equals itself under ==, so without the second test a table holding one would
      // differ from its own copy. Zero and negative zero count as equal.
      return x == y || (std::isnan(x) && std::isnan(y));
    }
    case toml::node_type::boolean:
      return a.as_boolean()->get() == b.as_boolean()->get();
    case toml::node_type::date:
      return a.as_date()->get() == b.as_date()->get();
    case toml::node_type::time:
      return a.as_time()->get() == b.as_time()->get();
    case toml::node_type::date_time:
      return a.as_date_time()->get() == b.as_date_time()->get();
    case toml::node_type::none:
      return true;
  }
  return false;
}

namespace {

bool is_bare_key(std::string_view key) {
  // An empty key is valid TOML only in quotes.
  if (key.empty()) return false;
  for (char c : key) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

void append_basic_string(std::string& out, std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  out += '"';
  for (char ch : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the test for control
    // characters below; unsigned, they are copied and UTF-8 stays intact.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

void append_float(std::string& out, double value) {
  if (std::isnan(value)) {
    // Comparing NaN with 0 is false either way, so the sign has to come from its sign bit.
    out += std::signbit(value) ? "-nan" : "nan";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  char buffer[64];
  // Without a format argument to_chars writes the shortest text that reads back as the same
  // double, which fits well within 64 bytes. 2.0 comes out as "2" and needs the ending added
  // below, while 1e300 comes out as "1e+300" and is already a float.
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  out += text;
  // "1" would read back as an integer.
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

template <class T>
std::string streamed(const T& value) {
  // Dates and times rely on the library's own stream output for their TOML form.
  std::ostringstream stream;
  stream << value;
  return stream.str();
}

void append_value(std::string& out, const toml::node& value) {
  switch (value.type()) {
    case toml::node_type::string:
      append_basic_string(out, value.as_string()->get());
      return;
    case toml::node_type::integer: {
      char buffer[32];
      // The longest 64-bit integer takes 20 characters with its sign, so the buffer always
      // suffices. Output is decimal, whatever notation the value was read from.
      auto end = std::to_chars(buffer, buffer + sizeof buffer, value.as_integer()->get()).ptr;
      out.append(buffer, end);
      return;
    }
    case toml::node_type::floating_point:
      append_float(out, value.as_floating_point()->get());
      return;
    case toml::node_type::boolean:
      out += value.as_boolean()->get() ? "true" : "false";
      return;
    case toml::node_type::date:
      out += streamed(value.as_date()->get());
      return;
    case toml::node_type::time:
      out += streamed(value.as_time()->get());
      return;
    case toml::node_type::date_time:
      out += streamed(value.as_date_time()->get());
      return;
    case toml::node_type::array: {
      out += '[';
      bool first = true;
      for (const auto& element : *value.as_array()) {
        if (!first) out += ", ";
        first = false;
        // The recursion goes as deep as the value is nested.
        append_value(out, element);
      }
      out += ']';
      return;
    }
    case toml::node_type::table: {
      const auto& table = *value.as_table();
      if (table.empty()) {
        out += "{}";
        return;
      }
      // Tables inside a value are written inline, never under a header, so the result fits after
      // "key = ".
      out += "{ ";
      bool first = true;
      for (const auto& [key, element] : table) {
        if (!first) out += ", ";
        first = false;
        out += render_toml_key(key.str());
        out += " = ";
        append_value(out, element);
      }
      out += " }";
      return;
    }
    case toml::node_type::none:
      return;
  }
}

}  // namespace

std::string render_toml_key(std::string_view key) {
  // Quotes are needed where bare text would mean something else: a.b without them is key b inside
  // a, while "a.b" is one key.
  if (is_bare_key(key)) return std::string(key);
  std::string out;
  append_basic_string(out, key);
  return out;
}

// No line end is added. A table with b set to the array of 1 and 2.0 gives { b = [1, 2.0] }.
std::string render_toml_value(const toml::node& value) {
  std::string out;
  append_value(out, value);
  return out;
}

}  // namespace velorin
