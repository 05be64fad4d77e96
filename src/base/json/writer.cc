/*
 * Turns values into JSON text by appending to a caller's string. `Writer` keeps one entry count
 * per open container; values pass through `before_value` and keys through `next_entry`, which
 * place the commas and line breaks, so compact and indented output share one path. Calls must nest
 * properly: inside an object each value follows a `key`, and each begin needs its end. The `write`
 * overloads map types onto these calls, and the one for `Value` walks the tree recursively.
 */
#include "base/json/writer.h"

#include "base/text.h"

#include <charconv>
#include <cmath>

namespace velorin::json {

namespace {

template <class Int>
void append_integer(std::string& out, Int n) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, res.ptr);
}

// The two ways a text is quoted: as a JSON string literal, or as the
// decoders' messages show a text, as a debugging aid would.
enum class Quoting { Json, Debug };

template <Quoting kQuoting>
void append_quoted(std::string& out, std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  constexpr bool kJson = kQuoting == Quoting::Json;
  out += '"';
  for (char ch : s) {
    // Where plain char is signed, a UTF-8 byte such as 0xC3 would be negative and pass for a
    // control character below 0x20.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (kJson && c == '\b') {
          out += "\\b";
        } else if (kJson && c == '\f') {
          out += "\\f";
        } else if (kJson && c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else if (!kJson && c == 0) {
          out += "\\0";
        } else if (!kJson && (c < 0x20 || c == 0x7F)) {
          out += "\\u{";
          if (c >= 0x10) out += kHex[c >> 4];
          out += kHex[c & 0xF];
          out += '}';
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

}  // namespace

void write_string(std::string& out, std::string_view s) {
  append_quoted<Quoting::Json>(out, s);
}

std::string debug_quoted(std::string_view s) {
  std::string out;
  append_quoted<Quoting::Debug>(out, s);
  return out;
}

std::string format_double(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  std::string out;
  // `signbit` also catches negative zero, which `d < 0` would miss, so it comes out as -0.0.
  if (std::signbit(d)) {
    out += '-';
    d = -d;
  }
  if (d == 0) return out + "0.0";
  // Shortest digits that read back as the same number, then laid out as a
  // plain decimal where that stays short, else with an exponent.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  auto e_at = sci.find('e');
  std::string mantissa = sci.substr(0, e_at);
  int exponent = 0;
  const char* exponent_text = sci.c_str() + e_at + 1;
  // `from_chars` accepts a minus sign but not a plus.
  if (*exponent_text == '+') ++exponent_text;
  std::from_chars(exponent_text, sci.c_str() + sci.size(), exponent);
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits += c;
  int length = static_cast<int>(digits.size());
  // For 1234.5 the scientific text is 1.2345e+03: digits 12345, length 5, exponent 3, so k is -1
  // and kk is 4, and the point goes after the fourth digit.
  int k = exponent - (length - 1);  // exponent of the last digit
  int kk = length + k;              // place of the decimal point
  // Whole numbers are padded with zeros: 1500 has digits 15, k 2 and kk 4, giving 1500.0. At 1e16
  // kk reaches 17 and the exponent form takes over.
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    // Small fractions: 0.00012 has kk -3, so three zeros precede 12; at 1e-6 kk is -5 and the
    // exponent form is used.
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else if (length == 1) {
    out += digits;
    out += 'e';
    out += std::to_string(kk - 1);
  } else {
    out += digits[0];
    out += '.';
    out += digits.substr(1);
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

Writer::Writer(std::string& out, std::string_view indent) : out_(out), indent_(indent) {}

void Writer::newline() {
  if (indent_.empty()) return;
  out_ += '\n';
  for (std::size_t i = 0; i < counts_.size(); ++i) out_ += indent_;
}

// Needs an open container, as `counts_.back()` is undefined on an empty stack. The count is read
// before it goes up, so the first entry gets no comma.
void Writer::next_entry() {
  if (counts_.back()++ > 0) out_ += ',';
  newline();
}

// A value after a key continues the entry that `key` already counted and separated; a top-level
// value has no container to count in.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (counts_.empty()) return;
  next_entry();
}

void Writer::open(char bracket) {
  before_value();
  out_ += bracket;
  counts_.push_back(0);
}

void Writer::close(char bracket) {
  std::size_t count = counts_.back();
  counts_.pop_back();
  // The pop comes first so that the bracket is indented one level less than the entries; with no
  // entries there is no break, giving {} or [].
  if (count > 0) newline();
  out_ += bracket;
}

void Writer::begin_object() {
  open('{');
}

void Writer::end_object() {
  close('}');
}

void Writer::begin_array() {
  open('[');
}

void Writer::end_array() {
  close(']');
}

void Writer::key(std::string_view k) {
  next_entry();
  write_string(out_, k);
  out_ += indent_.empty() ? ":" : ": ";
  after_key_ = true;
}

void Writer::string(std::string_view s) {
  before_value();
  write_string(out_, s);
}

void Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}

void Writer::integer(std::int64_t n) {
  before_value();
  append_integer(out_, n);
}

void Writer::unsigned_integer(std::uint64_t n) {
  before_value();
  append_integer(out_, n);
}

void Writer::floating(double d) {
  before_value();
  // JSON has no NaN or infinity, and the words `format_double` gives for them would not parse.
  if (std::isfinite(d)) {
    out_ += format_double(d);
  } else {
    out_ += "null";
  }
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::raw_value(const Value& v) {
  write(*this, v);
}

void write(Writer& w, const Value& v) {
  switch (v.kind()) {
    case Kind::Null:
    case Kind::Invalid:
      w.null();
      break;
    case Kind::Bool:
      w.boolean(v.as_bool());
      break;
    case Kind::Number:
      switch (v.number_kind()) {
        case Value::NumberKind::Unsigned:
          w.unsigned_integer(v.as_u64());
          break;
        case Value::NumberKind::Signed:
          w.integer(v.as_i64());
          break;
        case Value::NumberKind::Float:
          w.floating(v.as_double());
          break;
      }
      break;
    case Kind::String:
      w.string(v.text());
      break;
    case Kind::Array:
      w.begin_array();
      for (const auto& item : v.items()) write(w, item);
      w.end_array();
      break;
    case Kind::Object:
      w.begin_object();
      for (const auto& m : v.members()) {
        w.key(m.key);
        write(w, m.value);
      }
      w.end_object();
      break;
  }
}

void write(Writer& w, const std::string& s) {
  w.string(s);
}
void write(Writer& w, std::string_view s) {
  w.string(s);
}
// Without this overload a string literal would pick `bool`, since pointer to bool is a built-in
// conversion and ranks above building a `string_view`.
void write(Writer& w, const char* s) {
  w.string(s);
}
void write(Writer& w, bool b) {
  w.boolean(b);
}
void write(Writer& w, int n) {
  w.integer(n);
}
void write(Writer& w, long n) {
  w.integer(n);
}
void write(Writer& w, long long n) {
  w.integer(n);
}
void write(Writer& w, unsigned n) {
  w.unsigned_integer(n);
}
void write(Writer& w, unsigned long n) {
  w.unsigned_integer(n);
}
void write(Writer& w, unsigned long long n) {
  w.unsigned_integer(n);
}
void write(Writer& w, double d) {
  w.floating(d);
}

std::string to_compact(const Value& v) {
  return encode_compact(v);
}
std::string to_pretty(const Value& v) {
  return encode_pretty(v);
}

void write(Writer& w, const std::filesystem::path& p) {
  w.string(lossy_utf8(p.native()));
}

}  // namespace velorin::json
