/*
 * Turns JSON text into a tree of Values, writes such trees and plain values back as text, and
 * decodes a tree into bool, string, number, enumeration and record types. Reading doesn't throw
 * the tree away on an error: the first syntax error is recorded, and what was read before it
 * stays, marked Invalid or truncated. Decoders walk that partial tree in text order, so a type
 * error that comes before the broken place is reported ahead of the syntax error. The same
 * decoders also take values that didn't come from text; the Context tells the two apart and
 * supplies the recorded error.
 */
#include "base/json/json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/text.h"

namespace velorin::json {

// ---------------------------------------------------------------------------
// Value

Value Value::boolean(bool b) {
  Value v;
  v.kind_ = Kind::Bool;
  v.bool_ = b;
  return v;
}

Value Value::string(std::string s) {
  Value v;
  v.kind_ = Kind::String;
  v.text_ = std::move(s);
  return v;
}

Value Value::integer(std::int64_t n) {
  // Non-negative numbers are stored as Unsigned, so the Signed kind holds only negative numbers.
  // decode_unsigned relies on this when it rejects every Signed value without looking at it, and
  // Reader::number keeps the same split.
  if (n >= 0) return unsigned_integer(static_cast<std::uint64_t>(n));
  Value v;
  v.kind_ = Kind::Number;
  v.number_kind_ = NumberKind::Signed;
  v.i64_ = n;
  v.f64_ = static_cast<double>(n);
  v.text_ = std::to_string(n);
  return v;
}

Value Value::unsigned_integer(std::uint64_t n) {
  Value v;
  v.kind_ = Kind::Number;
  v.number_kind_ = NumberKind::Unsigned;
  v.u64_ = n;
  // Wraps to a negative number above the largest int64, so the value must be compared through u64_
  // before i64_ is used, as the std::int64_t decoder does.
  v.i64_ = static_cast<std::int64_t>(n);
  v.f64_ = static_cast<double>(n);
  v.text_ = std::to_string(n);
  return v;
}

Value Value::floating(double d) {
  Value v;
  v.kind_ = Kind::Number;
  v.number_kind_ = NumberKind::Float;
  v.f64_ = d;
  v.text_ = format_double(d);
  return v;
}

Value Value::array(std::vector<Value> items) {
  Value v;
  v.kind_ = Kind::Array;
  v.items_ = std::move(items);
  return v;
}

Value Value::object(std::vector<Member> members) {
  Value v;
  v.kind_ = Kind::Object;
  v.members_ = std::make_shared<std::vector<Member>>(std::move(members));
  return v;
}

const std::vector<Member>& Value::members() const {
  // A value that never had a member list holds a null pointer; one shared empty list lets callers
  // loop over any kind without a check.
  static const std::vector<Member> kEmpty;
  return members_ ? *members_ : kEmpty;
}

std::vector<Member>& Value::members() {
  // The list is made on demand but the kind stays as it is, so a value meant to be written as an
  // object has to start from Value::object.
  if (!members_) members_ = std::make_shared<std::vector<Member>>();
  // Copies of a Value share nothing they can change.
  if (members_.use_count() > 1) members_ = std::make_shared<std::vector<Member>>(*members_);
  return *members_;
}

// Searches from the back, so of several equal keys the last one wins: in {"a":1,"a":2} the result
// for "a" is 2. The pointer is null when the key is absent, and it points into the member list, so
// it lasts only until that list changes.
const Value* Value::find(std::string_view key) const {
  const auto& ms = members();
  for (auto it = ms.rbegin(); it != ms.rend(); ++it) {
    if (it->key == key) return &it->value;
  }
  return nullptr;
}

// Appends without looking for an equal key, so duplicates can build up and find returns the
// newest. The reference returned points into a vector and may dangle after the next add. The two
// empty braces leave the key positions unknown, as there is no text behind this member.
Value& Value::add(std::string key, Value v) {
  auto& ms = members();
  ms.push_back(Member{std::move(key), std::move(v), {}, {}});
  return ms.back().value;
}

Value& Value::push(Value v) {
  items_.push_back(std::move(v));
  return items_.back();
}

std::string Error::to_string() const {
  if (!position.known()) return message;
  return message + " at line " + std::to_string(position.line) + " column " +
         std::to_string(position.column);
}

// ---------------------------------------------------------------------------
// Reader

namespace {
// Bounds the recursion between value, array and object, and so the stack that nested input can
// use. The root is read at depth 0 and each container passes on depth + 1, so 128 nested
// containers are accepted and the 129th fails.
constexpr int kMaxDepth = 128;
}

// A recursive descent reader that makes one pass over the text. Each method starts at the first
// byte of what it reads and leaves i_ just past it. Failure is signalled through error_, not the
// returned value alone, so callers that loop must check error_ or a returned flag before going on.
// It keeps only a view of the text, which must outlive it.
class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  Document read() {
    Document doc;
    skip_ws();
    doc.root = value(0);
    if (error_) {
      // The partial root is returned along with the error, so that decoders can still look at what
      // came before it.
      doc.syntax_error = std::move(error_);
      return doc;
    }
    skip_ws();
    // Kept apart from syntax_error because the root itself is complete here. For "null x" the root
    // is a good null and the error points at column 6.
    if (i_ < s_.size()) doc.trailing_error = Error{"trailing characters", peek_pos()};
    return doc;
  }

 private:
  // Position of the last byte consumed.
  Position pos() const { return Position{line_, col_}; }
  // Position of the next byte, as a reader reports a problem it peeked at.
  Position peek_pos() const {
    // At the end there is no next byte, so the last consumed one stands in. A line break counts as
    // column 0 of the line it opens, the same place bump gives once it has consumed it.
    if (i_ >= s_.size()) return pos();
    if (s_[i_] == '\n') return Position{line_ + 1, 0};
    return Position{line_, col_ + 1};
  }
  // Steps over one byte, and is the way i_ moves, so line and column stay in step with it. Columns
  // count bytes, not characters: a two-byte UTF-8 letter advances the column by 2. The caller must
  // have ruled out the end of the text.
  void bump() {
    if (s_[i_] == '\n') {
      ++line_;
      col_ = 0;
    } else {
      ++col_;
    }
    ++i_;
  }
  bool at_end() const { return i_ >= s_.size(); }
  char peek() const { return s_[i_]; }
  void skip_ws() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        bump();
      } else {
        break;
      }
    }
  }
  Value fail(std::string message, Position at) {
    // The first error wins. Later failures while the nested calls unwind must not replace the
    // place where the text really broke.
    if (!error_) error_ = Error{std::move(message), at};
    Value v;
    v.kind_ = Kind::Invalid;
    return v;
  }

  // Reads the value at the current place (white space already skipped).
  Value value(int depth) {
    // The position before the value differs from its start by one byte. Errors that arise on
    // peeking at an opening bracket use `before`, those that point at the value itself use
    // `start`.
    Position before = pos();
    Position start = peek_pos();
    if (at_end()) return fail("EOF while parsing a value", peek_pos());
    Value v;
    char c = peek();
    switch (c) {
      case 'n':
        v = ident("null", Value());
        break;
      case 't':
        v = ident("true", Value::boolean(true));
        break;
      case 'f':
        v = ident("false", Value::boolean(false));
        break;
      case '"': {
        std::string text;
        // string has already recorded its error, so an Invalid value is all that is left to
        // return.
        if (!string(text)) return fail_kept();
        v = Value::string(std::move(text));
        break;
      }
      case '[':
      case '{':
        if (depth + 1 > kMaxDepth) return fail("recursion limit exceeded", peek_pos());
        v = c == '[' ? array(depth + 1) : object(depth + 1);
        break;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          v = number();
        } else {
          return fail("expected value", peek_pos());
        }
    }
    // Set here for every kind, broken containers included, so array and object needn't do it. For
    // a truncated container `end` is the last byte consumed before reading stopped.
    v.before = before;
    v.start = start;
    v.end = pos();
    return v;
  }

  Value fail_kept() {
    Value v;
    v.kind_ = Kind::Invalid;
    return v;
  }

  // Each byte is consumed before it is compared, so a mismatch is reported at the offending byte:
  // "nxll" fails at column 2. What follows the word isn't checked here; in "nulls" the word is
  // accepted and the "s" is left for the caller to reject.
  Value ident(std::string_view word, Value result) {
    for (char expected : word) {
      if (at_end()) return fail("EOF while parsing a value", peek_pos());
      char c = peek();
      bump();
      if (c != expected) return fail("expected ident", pos());
    }
    return result;
  }

  // Checks the grammar by hand first, then converts. Whole numbers stay exact where 64 bits can
  // hold them; a fraction, an exponent or a larger magnitude makes the number a Float.
  Value number() {
    std::size_t begin = i_;
    bool negative = false;
    if (peek() == '-') {
      negative = true;
      bump();
    }
    if (at_end()) return fail("EOF while parsing a value", peek_pos());
    if (peek() == '0') {
      bump();
      // A leading zero must stand alone before the fraction: "0.5" is fine, "01" fails at its
      // second digit.
      if (!at_end() && peek() >= '0' && peek() <= '9') return fail("invalid number", peek_pos());
    } else if (peek() >= '1' && peek() <= '9') {
      while (!at_end() && peek() >= '0' && peek() <= '9') bump();
    } else {
      return fail("invalid number", peek_pos());
    }
    bool is_float = false;
    if (!at_end() && peek() == '.') {
      is_float = true;
      bump();
      if (at_end()) return fail("EOF while parsing a value", peek_pos());
      if (!(peek() >= '0' && peek() <= '9')) return fail("invalid number", peek_pos());
      while (!at_end() && peek() >= '0' && peek() <= '9') bump();
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      is_float = true;
      bump();
      if (!at_end() && (peek() == '+' || peek() == '-')) bump();
      if (at_end()) return fail("EOF while parsing a value", peek_pos());
      if (!(peek() >= '0' && peek() <= '9')) return fail("invalid number", peek_pos());
      while (!at_end() && peek() >= '0' && peek() <= '9') bump();
    }
    std::string literal(s_.substr(begin, i_ - begin));
    Value v;
    v.kind_ = Kind::Number;
    if (!is_float) {
      const char* first = literal.data() + (negative ? 1 : 0);
      const char* last = literal.data() + literal.size();
      std::uint64_t magnitude = 0;
      auto [p, ec] = std::from_chars(first, last, magnitude);
      // A magnitude beyond 64 bits makes from_chars report an error, and the literal falls through
      // to strtod: 18446744073709551616 becomes the Float 1.8446744073709552e19.
      if (ec == std::errc() && p == last) {
        if (!negative) {
          v.number_kind_ = Value::NumberKind::Unsigned;
          v.u64_ = magnitude;
          v.i64_ = static_cast<std::int64_t>(magnitude);
          v.f64_ = static_cast<double>(magnitude);
          v.text_ = std::move(literal);
          return v;
        }
        // Zero is left out so that "-0" falls through to strtod and keeps its sign as the Float
        // -0.0. The upper bound is 2^63, one more than the largest int64, because
        // -9223372036854775808 still fits; one further down becomes a Float.
        if (magnitude != 0 && magnitude <= (std::uint64_t{1} << 63)) {
          v.number_kind_ = Value::NumberKind::Signed;
          // Negating in unsigned arithmetic avoids overflow for 2^63, whose positive form has no
          // int64.
          v.i64_ = static_cast<std::int64_t>(0 - magnitude);
          v.f64_ = static_cast<double>(v.i64_);
          v.text_ = std::move(literal);
          return v;
        }
      }
    }
    double d = std::strtod(literal.c_str(), nullptr);
    // Only overflow is an error, as with 1e400. A number too small to represent comes back as zero
    // or nearly so and is accepted.
    if (std::isinf(d)) return fail("number out of range", pos());
    v.number_kind_ = Value::NumberKind::Float;
    v.f64_ = d;
    // The text is normalized instead of keeping the literal, so "1.50" and "1.5e0" both hold
    // "1.5". The integer branches above keep the literal, which is already in its one possible
    // form.
    v.text_ = format_double(d);
    return v;
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Reads exactly four hex digits, in either case, most significant first: "00e9" gives 14 * 16 +
  // 9 = 233. On failure the error is recorded and the caller just returns false.
  bool hex4(unsigned& out) {
    out = 0;
    for (int k = 0; k < 4; ++k) {
      if (at_end()) {
        fail("EOF while parsing a string", peek_pos());
        return false;
      }
      int h = hex(peek());
      bump();
      if (h < 0) {
        fail("invalid escape", pos());
        return false;
      }
      out = out * 16 + static_cast<unsigned>(h);
    }
    return true;
  }

  // Encodes one code point in one to four bytes: the lead byte carries the length and the top
  // bits, each later byte six more bits. 0xE9 becomes C3 A9. Surrogates must have been joined or
  // rejected before this call, since nothing here tests for them.
  static void append_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // Reads a string literal (at its opening quote) into `out`.
  bool string(std::string& out) {
    bump();  // opening quote
    while (true) {
      if (at_end()) {
        fail("EOF while parsing a string", peek_pos());
        return false;
      }
      unsigned char c = static_cast<unsigned char>(peek());
      if (c == '"') {
        bump();
        return true;
      }
      if (c == '\\') {
        bump();
        if (at_end()) {
          fail("EOF while parsing a string", peek_pos());
          return false;
        }
        char e = peek();
        bump();
        switch (e) {
          case '"':
            out += '"';
            break;
          case '\\':
            out += '\\';
            break;
          case '/':
            out += '/';
            break;
          case 'b':
            out += '\b';
            break;
          case 'f':
            out += '\f';
            break;
          case 'n':
            out += '\n';
            break;
          case 'r':
            out += '\r';
            break;
          case 't':
            out += '\t';
            break;
          case 'u': {
            unsigned cp = 0;
            if (!hex4(cp)) return false;
            // A low surrogate can only be the second half of a pair, and the branch below consumes
            // those, so one met here has no partner.
            if (cp >= 0xDC00 && cp <= 0xDFFF) {
              fail("lone leading surrogate in hex escape", pos());
              return false;
            }
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              if (i_ + 1 >= s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u') {
                fail("unexpected end of hex escape", peek_pos());
                return false;
              }
              bump();
              bump();
              unsigned low = 0;
              if (!hex4(low)) return false;
              if (low < 0xDC00 || low > 0xDFFF) {
                fail("lone leading surrogate in hex escape", pos());
                return false;
              }
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            append_utf8(out, cp);
            break;
          }
          default:
            fail("invalid escape", pos());
            return false;
        }
        continue;
      }
      if (c < 0x20) {
        // Consumed first so that pos() names the control character itself. A raw line break inside
        // a string is thus reported at column 0 of the next line.
        bump();
        fail("control character (\\u0000-\\u001F) found while parsing a string", pos());
        return false;
      }
      if (c < 0x80) {
        out += static_cast<char>(c);
        bump();
        continue;
      }
      // Bytes from 0x80 up are copied as a whole sequence, and a length of 0 is treated as
      // malformed input.
      std::size_t n = utf8_sequence_length(s_, i_);
      if (n == 0) {
        bump();
        fail("invalid unicode code point", pos());
        return false;
      }
      for (std::size_t k = 0; k < n; ++k) {
        out += s_[i_];
        bump();
      }
    }
  }

  // Returns the items read so far even on failure, with `truncated` set. The error unwinds level
  // by level, and each enclosing container marks itself truncated in turn.
  Value array(int depth) {
    Value v = Value::array();
    bump();  // [
    skip_ws();
    if (!at_end() && peek() == ']') {
      bump();
      return v;
    }
    while (true) {
      if (at_end()) {
        fail("EOF while parsing a list", peek_pos());
        v.truncated = true;
        return v;
      }
      Value item = value(depth);
      // Stored before the error check on purpose: a broken item has to be in the list for a
      // decoder to reach it and report the error in its proper order.
      v.items_.push_back(std::move(item));
      if (error_) {
        v.truncated = true;
        return v;
      }
      if (next_member(v, ']', "EOF while parsing a list", "expected `,` or `]`") != Next::More)
        return v;
    }
  }

  // Works like array, with one more rule: a member that breaks off is still stored, with an
  // Invalid value, so a decoder walking the members meets the break in its place.
  Value object(int depth) {
    Value v = Value::object();
    // Goes straight to the list rather than through members(); v was just made and shares the list
    // with nobody.
    auto& members = *v.members_;
    bump();  // {
    skip_ws();
    if (!at_end() && peek() == '}') {
      bump();
      return v;
    }
    auto broken_member = [&](std::string message, Position at) {
      fail(std::move(message), at);
      Member m;
      m.value = fail_kept();
      members.push_back(std::move(m));
      v.truncated = true;
    };
    while (true) {
      if (at_end()) {
        fail("EOF while parsing an object", peek_pos());
        v.truncated = true;
        return v;
      }
      if (peek() != '"') {
        broken_member("key must be a string", peek_pos());
        return v;
      }
      Member m;
      if (!string(m.key)) {
        m.value = fail_kept();
        members.push_back(std::move(m));
        v.truncated = true;
        return v;
      }
      // Two positions are kept because errors differ in when they are noticed: key_end is the
      // closing quote, used for an unknown variant, while key_after also takes in the white space
      // up to the colon, used for a duplicate field.
      m.key_end = pos();
      skip_ws();
      m.key_after = pos();
      if (at_end()) {
        fail("EOF while parsing an object", peek_pos());
        m.value = fail_kept();
        members.push_back(std::move(m));
        v.truncated = true;
        return v;
      }
      if (peek() != ':') {
        fail("expected `:`", peek_pos());
        m.value = fail_kept();
        members.push_back(std::move(m));
        v.truncated = true;
        return v;
      }
      bump();
      skip_ws();
      m.value = value(depth);
      members.push_back(std::move(m));
      if (error_) {
        v.truncated = true;
        return v;
      }
      if (next_member(v, '}', "EOF while parsing an object", "expected `,` or `}`") != Next::More)
        return v;
    }
  }

  // Tells a container loop whether to read on. Closed and Broken both end it; they differ in that
  // Broken has recorded an error and set `truncated`.
  enum class Next { More, Closed, Broken };

  // After a member of a container: its closing bracket, or a comma and
  // another member. A broken container is marked truncated.
  Next next_member(Value& v, char close, const char* eof_message, const char* expected) {
    skip_ws();
    if (at_end()) {
      fail(eof_message, peek_pos());
      v.truncated = true;
      return Next::Broken;
    }
    char c = peek();
    if (c == close) {
      bump();
      return Next::Closed;
    }
    if (c != ',') {
      fail(expected, peek_pos());
      v.truncated = true;
      return Next::Broken;
    }
    bump();
    skip_ws();
    // Looking past the comma here lets "[1,]" be reported as a trailing comma at the bracket
    // instead of as a missing value. If the text ends after the comma, More is returned and the
    // loop's own end check reports it.
    if (!at_end() && peek() == close) {
      fail("trailing comma", peek_pos());
      v.truncated = true;
      return Next::Broken;
    }
    return Next::More;
  }

  std::string_view s_;
  std::size_t i_ = 0;
  std::uint32_t line_ = 1;
  std::uint32_t col_ = 0;
  std::optional<Error> error_;
};

Document read_document(std::string_view text) {
  return Reader(text).read();
}

Result<Value, Error> parse(std::string_view text) {
  Document doc = read_document(text);
  // The root is handed over only if the whole text was good, unlike read_document, which returns
  // it in any case.
  if (doc.syntax_error) return Err{std::move(*doc.syntax_error)};
  if (doc.trailing_error) return Err{std::move(*doc.trailing_error)};
  return std::move(doc.root);
}

// ---------------------------------------------------------------------------
// Writer

void write_string(std::string& out, std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  for (char ch : s) {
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
        if (c < 0x20) {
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

// Gives finite numbers a form that always shows they are floating point, with a ".0" or an
// exponent: 3 becomes "3.0". The names for NaN and the infinities aren't JSON, so Writer::floating
// tests for them before calling this.
std::string format_double(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  std::string out;
  // The sign bit is tested instead of d < 0 so that negative zero keeps its sign and gives "-0.0".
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
  int exponent = std::atoi(sci.c_str() + e_at + 1);
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits += c;
  int length = static_cast<int>(digits.size());
  // The digits are treated as one whole number times 10^k. For 12.5 the digits are "125" with
  // exponent 1, so k = 1 - 2 = -1 and kk = 3 - 1 = 2: the point goes after the second digit.
  int k = exponent - (length - 1);  // exponent of the last digit
  int kk = length + k;              // place of the decimal point
  // Whole numbers: 1500 has digits "15", k = 2 and kk = 4, giving "15" + "00" + ".0". The limit of
  // 16 places means 1e15 is written out in full and 1e16 stays "1e16".
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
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
  // An empty indent selects the compact form, with no line breaks at all. Otherwise the depth is
  // the number of open containers.
  if (indent_.empty()) return;
  out_ += '\n';
  for (std::size_t i = 0; i < counts_.size(); ++i) out_ += indent_;
}

// counts_ has one entry per open container, holding how many entries it has so far; the comma goes
// before every entry but the first. At least one container must be open, since back() on an empty
// vector is undefined.
void Writer::next_entry() {
  if (counts_.back()++ > 0) out_ += ',';
  newline();
}

void Writer::before_value() {
  // The key has already placed the comma and the line break for this member, so its value follows
  // directly. The flag is cleared so that the next value starts an entry of its own.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // A value outside any container is the whole document and needs no separator.
  if (counts_.empty()) return;
  next_entry();
}

void Writer::open(char bracket) {
  // The container counts as an entry of its parent, so this has to run before the new count is
  // pushed.
  before_value();
  out_ += bracket;
  counts_.push_back(0);
}

void Writer::close(char bracket) {
  std::size_t count = counts_.back();
  // Popped before the line break so that the closing bracket lines up with the parent's depth. An
  // empty container gets no break and stays "{}" or "[]". Each close must match an open; nothing
  // here checks that the bracket is the right one.
  counts_.pop_back();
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

// Valid only inside an open object, and must be followed by exactly one value, which is what
// clears after_key_.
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
  out_ += std::to_string(n);
}

void Writer::unsigned_integer(std::uint64_t n) {
  before_value();
  out_ += std::to_string(n);
}

void Writer::floating(double d) {
  before_value();
  // JSON has no NaN or infinity, so they are written as null and can't be read back as a double.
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
    // A value that could not be read has no content to show, so it is written as null.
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
// Without this overload a string literal would pick the bool one, because pointer to bool is a
// standard conversion and ranks above building a string or a view.
void write(Writer& w, const char* s) {
  w.string(s);
}
void write(Writer& w, bool b) {
  w.boolean(b);
}
// The overloads cover the built-in integer types by name instead of the fixed-width aliases: which
// of long and long long is std::int64_t depends on the platform, and the other would make a call
// ambiguous.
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

// ---------------------------------------------------------------------------
// Decoding

namespace {

// A text as a debugging aid shows it: quoted, with quotes, backslashes and
// control characters escaped.
std::string debug_quoted(std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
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
  return out;
}

// True also for a container that was cut short, which keeps its own kind and would pass a test for
// Invalid alone.
bool broken(const Value& v) {
  return v.kind() == Kind::Invalid || v.truncated;
}

}  // namespace

std::string describe(const Value& v) {
  switch (v.kind()) {
    case Kind::Null:
    case Kind::Invalid:
      return "null";
    case Kind::Bool:
      return std::string("boolean `") + (v.as_bool() ? "true" : "false") + "`";
    case Kind::Number:
      switch (v.number_kind()) {
        case Value::NumberKind::Unsigned:
          return "integer `" + std::to_string(v.as_u64()) + "`";
        case Value::NumberKind::Signed:
          return "integer `" + std::to_string(v.as_i64()) + "`";
        case Value::NumberKind::Float:
          return "floating point `" + format_double(v.as_double()) + "`";
      }
      return "number";
    case Kind::String:
      return "string " + debug_quoted(v.text());
    case Kind::Array:
      return "sequence";
    case Kind::Object:
      return "map";
  }
  return "value";
}

Position scalar_error_position(const Value& v, const Context& ctx) {
  // Values that didn't come from text have no place to point at; an unknown position makes
  // Error::to_string leave the place out.
  if (!ctx.from_text) return {};
  // A reader that expected a scalar stops before an opening bracket, but
  // after the whole of any other value.
  if (v.is_array() || v.is_object()) return v.before;
  return v.end;
}

Error invalid_type(const Value& v, std::string_view expected, const Context& ctx) {
  return Error{"invalid type: " + describe(v) + ", expected " + std::string(expected),
               scalar_error_position(v, ctx)};
}

Error invalid_value(const Value& v, std::string_view expected, const Context& ctx) {
  return Error{"invalid value: " + describe(v) + ", expected " + std::string(expected),
               scalar_error_position(v, ctx)};
}

// The wording follows the number of names: "expected nothing", "expected `a`", "expected `a` or
// `b`", or from three on "expected one of `a`, `b`, `c`".
Error unknown_variant(std::string_view text, std::span<const std::string_view> variants,
                      Position at) {
  auto quoted = [](std::string& out, std::string_view name) {
    out.push_back('`');
    out.append(name);
    out.push_back('`');
  };
  std::string message = "unknown variant ";
  quoted(message, text);
  message.append(", expected ");
  if (variants.empty()) {
    message.append("nothing");
  } else if (variants.size() == 1) {
    quoted(message, variants[0]);
  } else if (variants.size() == 2) {
    quoted(message, variants[0]);
    message.append(" or ");
    quoted(message, variants[1]);
  } else {
    message.append("one of ");
    for (std::size_t i = 0; i < variants.size(); ++i) {
      if (i) message.append(", ");
      quoted(message, variants[i]);
    }
  }
  return Error{std::move(message), at};
}

Error syntax_error_at(const Context& ctx) {
  if (ctx.syntax_error) return *ctx.syntax_error;
  return Error{"invalid JSON", {}};
}

// The scalar decoders share one pattern: an Invalid value yields the recorded syntax error, a
// wrong kind yields a type error, and `out` is written only on success, which is an empty Outcome.
// A truncated container also counts as a wrong kind here, since its opening bracket comes before
// the break.
Outcome decode(const Value& v, bool& out, const Context& ctx) {
  if (v.kind() == Kind::Invalid) return syntax_error_at(ctx);
  if (!v.is_bool()) return invalid_type(v, "a boolean", ctx);
  out = v.as_bool();
  return std::nullopt;
}

Outcome decode_string(const Value& v, std::string& out, std::string_view expected,
                      const Context& ctx) {
  if (v.kind() == Kind::Invalid) return syntax_error_at(ctx);
  if (!v.is_string()) return invalid_type(v, expected, ctx);
  out = v.text();
  return std::nullopt;
}

Outcome decode(const Value& v, std::string& out, const Context& ctx) {
  return decode_string(v, out, "a string", ctx);
}

namespace {

template <class T>
Outcome decode_unsigned(const Value& v, T& out, std::string_view expected, const Context& ctx) {
  if (v.kind() == Kind::Invalid) return syntax_error_at(ctx);
  // Even 1.0 is refused, because the reader made it a Float. The wrong kind is an invalid type,
  // while an integer outside the range is an invalid value: for a u16, 65535 passes and both 65536
  // and -1 fail the second test.
  if (!v.is_number() || v.number_kind() == Value::NumberKind::Float)
    return invalid_type(v, expected, ctx);
  if (v.number_kind() == Value::NumberKind::Signed || v.as_u64() > std::numeric_limits<T>::max())
    return invalid_value(v, expected, ctx);
  out = static_cast<T>(v.as_u64());
  return std::nullopt;
}

}  // namespace

Outcome decode(const Value& v, std::uint32_t& out, const Context& ctx) {
  return decode_unsigned(v, out, "u32", ctx);
}

Outcome decode(const Value& v, std::uint64_t& out, const Context& ctx) {
  return decode_unsigned(v, out, "u64", ctx);
}

Outcome decode(const Value& v, std::uint16_t& out, const Context& ctx) {
  return decode_unsigned(v, out, "u16", ctx);
}

Outcome decode(const Value& v, std::int64_t& out, const Context& ctx) {
  if (v.kind() == Kind::Invalid) return syntax_error_at(ctx);
  if (!v.is_number() || v.number_kind() == Value::NumberKind::Float)
    return invalid_type(v, "i64", ctx);
  // Only Unsigned numbers can be too large, as Signed ones were made from an int64.
  // 9223372036854775808 stops here, before its wrapped i64_ could be used.
  if (v.number_kind() == Value::NumberKind::Unsigned &&
      v.as_u64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return invalid_value(v, "i64", ctx);
  out = v.as_i64();
  return std::nullopt;
}

Outcome decode(const Value& v, double& out, const Context& ctx) {
  if (v.kind() == Kind::Invalid) return syntax_error_at(ctx);
  // Integers are accepted too, and above 2^53 they may be rounded to the nearest double.
  if (!v.is_number()) return invalid_type(v, "f64", ctx);
  out = v.as_double();
  return std::nullopt;
}

// Accepts the name as a string or as {"name":null}. `index` is set as soon as the name matches, so
// in the object form it may have changed even if a later check fails; callers must go by the
// Outcome.
Outcome decode_enum_index(const Value& v, std::span<const std::string_view> names,
                          std::size_t& index, const Context& ctx) {
  if (v.kind() == Kind::Invalid) return syntax_error_at(ctx);
  auto lookup = [&](std::string_view text, Position at) -> Outcome {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == text) {
        index = i;
        return std::nullopt;
      }
    }
    return unknown_variant(text, names, at);
  };
  if (v.is_string()) return lookup(v.text(), ctx.at(v.end));
  if (ctx.from_text) {
    // From text, an enumeration is a string or an object holding exactly one
    // variant name whose value is null; anything else is not a value here.
    if (!v.is_object() || v.members().empty()) {
      Position at = v.start;
      if (v.is_object()) at = v.end;
      return Error{"expected value", at};
    }
    const Member& m = v.members().front();
    // The checks from here on follow the order of the text: the key, then its value, then a second
    // member, then a break behind it. Reordering them would change which error is reported when
    // the input has more than one.
    if (m.value.kind() == Kind::Invalid) return syntax_error_at(ctx);
    if (auto e = lookup(m.key, m.key_end)) return e;
    if (broken(m.value)) return syntax_error_at(ctx);
    if (!m.value.is_null()) return invalid_type(m.value, "unit", ctx);
    if (v.members().size() > 1) return Error{"expected value", m.value.end};
    if (v.truncated) return syntax_error_at(ctx);
    return std::nullopt;
  }
  if (v.is_object()) {
    // With no text there is no reading order to follow, so the number of members is checked before
    // the name.
    if (v.members().size() != 1)
      return Error{"invalid value: map, expected map with a single key", {}};
    const Member& m = v.members().front();
    if (auto e = lookup(m.key, {})) return e;
    if (!m.value.is_null()) return invalid_type(m.value, "unit", ctx);
    return std::nullopt;
  }
  return invalid_type(v, "string or map", ctx);
}

// Compares with every later member, so calling it for each member takes quadratic time in the
// number of keys.
bool has_later_duplicate(const std::vector<Member>& members, std::size_t i) {
  for (std::size_t k = i + 1; k < members.size(); ++k) {
    if (members[k].key == members[i].key) return true;
  }
  return false;
}

StructDecoder::StructDecoder(std::string expecting) : expecting_(std::move(expecting)) {}

// The order of these calls matters: it is the order in which an array's items are matched to
// fields.
void StructDecoder::custom(std::string_view key, FieldFn fn, Presence presence) {
  fields_.push_back(Field{std::string(key), std::move(fn), presence});
}

// Fields are decoded straight into their targets as they are met, so when an error is returned the
// ones before it have already been written. An object is matched by key, an array by place.
Outcome StructDecoder::run(const Value& v, const Context& ctx) const {
  if (v.kind() == Kind::Invalid) return syntax_error_at(ctx);
  if (v.is_object()) {
    const auto& members = v.members();
    std::vector<bool> seen(fields_.size(), false);
    for (std::size_t mi = 0; mi < members.size(); ++mi) {
      const Member& m = members[mi];
      if (m.value.kind() == Kind::Invalid) return syntax_error_at(ctx);
      // From the front end, of two equal keys only the later one counts.
      if (!ctx.from_text && has_later_duplicate(members, mi)) continue;
      std::size_t fi = 0;
      while (fi < fields_.size() && fields_[fi].key != m.key) ++fi;
      // Unknown keys are ignored, but one whose value was cut short still has to surface the
      // syntax error, as no field function will look at it.
      if (fi == fields_.size()) {
        if (broken(m.value)) return syntax_error_at(ctx);
        continue;
      }
      if (seen[fi]) {
        return Error{"duplicate field `" + m.key + "`", ctx.at(m.key_after)};
      }
      seen[fi] = true;
      if (auto e = fields_[fi].fn(m.value, ctx)) return e;
    }
    // Must come before the search for missing fields: in a truncated object a field may be absent
    // only because reading stopped.
    if (v.truncated) return syntax_error_at(ctx);
    for (std::size_t fi = 0; fi < fields_.size(); ++fi) {
      if (!seen[fi] && fields_[fi].presence == Presence::Required) {
        return Error{"missing field `" + fields_[fi].key + "`", ctx.at(v.end)};
      }
    }
    return std::nullopt;
  }
  if (v.is_array()) {
    const auto& items = v.items();
    for (std::size_t fi = 0; fi < fields_.size(); ++fi) {
      if (fi < items.size()) {
        if (items[fi].kind() == Kind::Invalid) return syntax_error_at(ctx);
        if (auto e = fields_[fi].fn(items[fi], ctx)) return e;
        continue;
      }
      if (v.truncated) return syntax_error_at(ctx);
      // Only Defaulted fields may be absent from an array; an Optional one may be absent from an
      // object but has to fill its place here. With three fields and two items, a Required third
      // gives "invalid length 2, expected struct Note with 3 elements".
      if (fields_[fi].presence == Presence::Defaulted) continue;
      return Error{"invalid length " + std::to_string(fi) + ", expected " + expecting_ + " with " +
                       std::to_string(fields_.size()) + " element" +
                       (fields_.size() == 1 ? "" : "s"),
                   ctx.at(v.end)};
    }
    if (items.size() > fields_.size()) {
      // From text, the first surplus item is where reading would have stopped, so the error points
      // at its start, or is the syntax error if that item itself could not be read. Without text
      // only the total can be named.
      if (ctx.from_text) {
        if (items[fields_.size()].kind() == Kind::Invalid) return syntax_error_at(ctx);
        return Error{"trailing characters", items[fields_.size()].start};
      }
      return Error{
          "invalid length " + std::to_string(items.size()) + ", expected fewer elements in array",
          {}};
    }
    if (v.truncated) return syntax_error_at(ctx);
    return std::nullopt;
  }
  return invalid_type(v, expecting_, ctx);
}

}  // namespace velorin::json
