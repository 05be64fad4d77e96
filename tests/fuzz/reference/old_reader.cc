/*
 * Reads JSON text in one forward pass into a tree of Values with their positions, and writes
 * doubles in their shortest form. read_document() makes one Reader, whose value() recurses through
 * array() and object(); they share a cursor, a line and column count and one error slot. The first
 * failure fills the slot, and each enclosing container then stops, marks itself truncated and
 * returns what it holds, so the tree outlives a syntax error. The Value factories build the same
 * shapes in memory, without positions.
 */
#include "fuzz/reference/old_reader.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/text.h"

namespace velorin::json_reference {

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

// Signed is kept for negative numbers: 5 is passed on and comes out Unsigned, the kind number()
// gives the same digits in text.
Value Value::integer(std::int64_t n) {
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
  // Wraps above 2^63 - 1: for 18446744073709551615 it holds -1, so number_kind() has to be looked
  // at before as_i64() is used.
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
  // A whole number keeps a fraction, 3 becoming "3.0", so that its text reads back as a Float and
  // not as an integer.
  v.text_ = format_double(d);
  return v;
}

Value Value::array(std::vector<Value> items) {
  Value v;
  v.kind_ = Kind::Array;
  v.items_ = std::move(items);
  return v;
}

Value Value::object() {
  return object(std::vector<Member>{});
}

Value Value::object(std::vector<Member> members) {
  Value v;
  v.kind_ = Kind::Object;
  // Made for an empty list too: the Reader's object() dereferences members_ without a check.
  v.members_ = std::make_shared<std::vector<Member>>(std::move(members));
  return v;
}

// Where no vector was made, as in a number, the static empty one is lent out, so callers can
// iterate without a null check.
const std::vector<Member>& Value::members() const {
  static const std::vector<Member> kEmpty;
  return members_ ? *members_ : kEmpty;
}

// Meant for writing: when the vector is shared with a copy, all members are copied first, and
// pointers obtained earlier still point into the vector left behind.
std::vector<Member>& Value::members() {
  if (!members_) members_ = std::make_shared<std::vector<Member>>();
  // Copies of a Value share nothing they can change.
  if (members_.use_count() > 1) members_ = std::make_shared<std::vector<Member>>(*members_);
  return *members_;
}

// Searches from the back, so in {"a":1,"a":2} the key a gives 2. Being const, it takes the const
// members() and triggers no copying.
const Value* Value::find(std::string_view key) const {
  const auto& ms = members();
  for (auto it = ms.rbegin(); it != ms.rend(); ++it) {
    if (it->key == key) return &it->value;
  }
  return nullptr;
}

// Does not set the kind, so the Value should be an object already. The reference returned can
// dangle once another member is added.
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
// The outermost container has depth 1, so 128 nested brackets are read and the 129th is refused.
// This bounds the recursion, and with it the stack.
constexpr int kMaxDepth = 128;
}

// Stays outside the unnamed namespace: Value's friend declaration means the Reader of
// json_reference, and one in an unnamed namespace would be a different class without access to the
// private fields. The text must outlive the Reader, but the tree owns its strings.
class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  Document read() {
    Document doc;
    skip_ws();
    doc.root = value(0);
    if (error_) {
      // What follows the value is not looked at after a syntax error, so at most one of the two
      // errors is set.
      doc.syntax_error = std::move(error_);
      return doc;
    }
    skip_ws();
    if (i_ < s_.size()) doc.trailing_error = Error{"trailing characters", peek_pos()};
    return doc;
  }

 private:
  // Position of the last byte consumed.
  Position pos() const { return Position{line_, col_}; }
  // Position of the next byte, as a reader reports a problem it peeked at.
  Position peek_pos() const {
    if (i_ >= s_.size()) return pos();
    // The place bump() would give the line feed: column 0 of the line it opens.
    if (s_[i_] == '\n') return Position{line_ + 1, 0};
    return Position{line_, col_ + 1};
  }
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
    // Later calls change nothing, so the error reported is the first one in text order.
    if (!error_) error_ = Error{std::move(message), at};
    Value v;
    v.kind_ = Kind::Invalid;
    return v;
  }

  // Reads the value at the current place (white space already skipped).
  Value value(int depth) {
    // Both are taken before anything is consumed: for the 1 in "[ 1]", before is column 2, the
    // space, and start is column 3.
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
        if (!string(text)) return fail_kept();
        v = Value::string(std::move(text));
        break;
      }
      case '[':
      case '{':
        // Tested before the bracket is consumed, so the error points at the bracket itself.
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
    // Failed words, numbers and containers come through here too and get positions; the direct
    // returns above leave theirs unknown.
    v.before = before;
    v.start = start;
    v.end = pos();
    return v;
  }

  // The Invalid placeholder alone, for callers that have already had the error recorded.
  Value fail_kept() {
    Value v;
    v.kind_ = Kind::Invalid;
    return v;
  }

  Value ident(std::string_view word, Value result) {
    for (char expected : word) {
      if (at_end()) return fail("EOF while parsing a value", peek_pos());
      char c = peek();
      // Consumed before the comparison, so that pos() names the wrong byte: "nulx" fails at column
      // 4. Bytes after a complete word are left to the caller.
      bump();
      if (c != expected) return fail("expected ident", pos());
    }
    return result;
  }

  // Walks the JSON grammar by hand before converting, because strtod alone would accept more, such
  // as hexadecimal digits or a leading "+".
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
      // A leading zero must stand alone: "01" fails at column 2, while "0", "0.5" and "0e1" go on.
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
    // A copy, because strtod needs a terminating null, which a view into the text does not
    // promise.
    std::string literal(s_.substr(begin, i_ - begin));
    Value v;
    v.kind_ = Kind::Number;
    if (!is_float) {
      // from_chars takes no minus sign for an unsigned type, so the digits are read as a magnitude
      // and the sign is applied afterwards.
      const char* first = literal.data() + (negative ? 1 : 0);
      const char* last = literal.data() + literal.size();
      std::uint64_t magnitude = 0;
      auto [p, ec] = std::from_chars(first, last, magnitude);
      if (ec == std::errc() && p == last) {
        if (!negative) {
          v.number_kind_ = Value::NumberKind::Unsigned;
          v.u64_ = magnitude;
          v.i64_ = static_cast<std::int64_t>(magnitude);
          v.f64_ = static_cast<double>(magnitude);
          v.text_ = std::move(literal);
          return v;
        }
        // 2^63 is the magnitude of the lowest 64-bit integer: -9223372036854775808 stays exact,
        // one lower becomes a Float. Zero is left out so that "-0" becomes the Float -0.0 and
        // keeps its sign.
        if (magnitude != 0 && magnitude <= (std::uint64_t{1} << 63)) {
          v.number_kind_ = Value::NumberKind::Signed;
          // Negated while still unsigned, since negating 2^63 as a signed number would overflow.
          v.i64_ = static_cast<std::int64_t>(0 - magnitude);
          v.f64_ = static_cast<double>(v.i64_);
          v.text_ = std::move(literal);
          return v;
        }
      }
    }
    // Fractions, exponents, "-0" and integers beyond 64 bits end here. A number too large for a
    // double, such as 1e400, turns into infinity and is refused; one too small is accepted as the
    // nearest double, possibly zero.
    double d = std::strtod(literal.c_str(), nullptr);
    if (std::isinf(d)) return fail("number out of range", pos());
    v.number_kind_ = Value::NumberKind::Float;
    v.f64_ = d;
    // Written anew, unlike an integer's literal: 1.50 becomes "1.5" and 1E2 becomes "100.0".
    v.text_ = format_double(d);
    return v;
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool hex4(unsigned& out) {
    out = 0;
    for (int k = 0; k < 4; ++k) {
      if (at_end()) {
        fail("EOF while parsing a string", peek_pos());
        return false;
      }
      int h = hex(peek());
      // Consumed before the test, so the error names the byte that is no hex digit.
      bump();
      if (h < 0) {
        fail("invalid escape", pos());
        return false;
      }
      out = out * 16 + static_cast<unsigned>(h);
    }
    return true;
  }

  // The first byte tells the length and holds the top bits; each later byte holds six more. 0xE9
  // gives C3 A9.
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
      // Unsigned, because a signed char would make bytes from 0x80 up negative, and the test for
      // control characters would catch them.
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
              // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
              // 0x1F600.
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
        bump();
        fail("control character (\\u0000-\\u001F) found while parsing a string", pos());
        return false;
      }
      if (c < 0x80) {
        out += static_cast<char>(c);
        bump();
        continue;
      }
      std::size_t n = utf8_sequence_length(s_, i_);
      if (n == 0) {
        bump();
        fail("invalid unicode code point", pos());
        return false;
      }
      // Goes through bump() byte by byte, so a two-byte letter moves the column by two.
      for (std::size_t k = 0; k < n; ++k) {
        out += s_[i_];
        bump();
      }
    }
  }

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
      // Kept even when it failed, so that the Invalid value or truncated container marks the
      // failing place in the tree.
      v.items_.push_back(std::move(item));
      if (error_) {
        v.truncated = true;
        return v;
      }
      if (next_member(v, ']', "EOF while parsing a list", "expected `,` or `]`") != Next::More)
        return v;
    }
  }

  Value object(int depth) {
    Value v = Value::object();
    auto& members = *v.members_;
    bump();  // {
    skip_ws();
    if (!at_end() && peek() == '}') {
      bump();
      return v;
    }
    // For text that cannot start a key: the member added has an empty key and an Invalid value.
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
        // The error is already recorded; the key holds whatever was decoded before it.
        m.value = fail_kept();
        members.push_back(std::move(m));
        v.truncated = true;
        return v;
      }
      m.key_end = pos();
      skip_ws();
      // Differs from key_end only when white space follows the key: in {"a" :1} they are columns 5
      // and 4.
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

  // After More the cursor is at the next member or at the end of the text, which the callers test
  // at the top of their loops.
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
      // Consumed before returning, so that value() finds the bracket in pos() when it sets the
      // container's end.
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
    // Text that stops after the comma, as "[1,", is not a trailing comma: it returns More, and the
    // caller reports an unfinished list.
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

std::string format_double(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  std::string out;
  // The sign bit and not d < 0, so that negative zero comes out as "-0.0".
  if (std::signbit(d)) {
    out += '-';
    d = -d;
  }
  if (d == 0) return out + "0.0";
  // Shortest digits that read back as the same number, then laid out as a
  // plain decimal where that stays short, else with an exponent.
  char buf[64];
  // The scientific form serves for its parts: 1234.5 gives "1.2345e+03", hence the digits 12345
  // and the exponent 3.
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  auto e_at = sci.find('e');
  std::string mantissa = sci.substr(0, e_at);
  int exponent = std::atoi(sci.c_str() + e_at + 1);
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits += c;
  int length = static_cast<int>(digits.size());
  // For 1234.5, k = 3 - 4 = -1 and kk = 5 - 1 = 4: the point goes after the fourth digit.
  int k = exponent - (length - 1);  // exponent of the last digit
  int kk = length + k;              // place of the decimal point
  // Whole numbers below 10^16 are padded with zeros: 1e15 has kk = 16 and is written out, 1e16 has
  // kk = 17 and becomes "1e16".
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    // At most four zeros follow the point: 0.00001 has kk = -4 and is written out, 0.000001 has kk
    // = -5 and becomes "1e-6".
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else if (length == 1) {
    out += digits;
    out += 'e';
    out += std::to_string(kk - 1);
  } else {
    // Several digits take a point after the first, as in "1.5e-7"; kk - 1 is the scientific
    // exponent again.
    out += digits[0];
    out += '.';
    out += digits.substr(1);
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

}  // namespace velorin::json_reference
