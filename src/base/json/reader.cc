#include "base/json/reader.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>
#include <utility>
#include <vector>

#include "base/text.h"

namespace velorin::json {

namespace {

// Bytes that stand for themselves inside a string literal: printable ASCII
// other than the quote and the backslash.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) t[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return t;
}();

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// A number whose decimal form lies outside what std::from_chars represents:
// read in the C locale, whatever the process's locale is, to tell an
// overflow (infinite) from an underflow (zero or a subnormal).
double read_out_of_range(const char* first, const char* last) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  std::string literal(first, last);
  return strtod_l(literal.c_str(), nullptr, c_locale);
}

// The room a text takes outside its std::string.
std::size_t heap_bytes(const std::string& text) {
  static const std::size_t in_place = std::string().capacity();
  return text.capacity() > in_place ? text.capacity() + 1 : 0;
}

}  // namespace

// Reads one document. Positions are kept as the current line and where it
// starts, so the column of any byte is a subtraction; only white space (and
// the byte of a syntax error) can hold a line break. Finished items and
// members wait on two stacks shared by all depths, so each container gets
// its storage once, at its exact size. Every value kept is charged to the
// memory limit as it is put on a stack, and every text as it grows; a value
// that is dropped (outside the members asked for) is read with `discard_`
// set and keeps nothing, and so is a top-level key longer than every key
// asked for.
class Reader {
 public:
  Reader(std::string_view text, const ReadLimits& limits)
      : begin_(text.data()),
        p_(text.data()),
        end_(text.data() + text.size()),
        line_start_(p_),
        limits_(limits) {}

  Document read() {
    Document doc;
    skip_ws();
    // Only members of a top-level object can be asked for: any other
    // top-level value is read for its syntax alone.
    discard_ = !limits_.only_members.empty() && !at_end() && peek() != '{';
    doc.root = value(0);
    discard_ = false;
    if (error_) {
      doc.syntax_error = std::move(error_);
      doc.too_large = too_large_;
      doc.too_deep = too_deep_;
      return doc;
    }
    skip_ws();
    if (p_ < end_) doc.trailing_error = Error{"trailing characters", peek_pos()};
    return doc;
  }

 private:
  // Position of the last byte consumed.
  Position pos() const { return Position{line_, static_cast<std::uint32_t>(p_ - line_start_)}; }
  // Position of the next byte, as a reader reports a problem it peeked at.
  Position peek_pos() const {
    if (p_ >= end_) return pos();
    if (*p_ == '\n') return Position{line_ + 1, 0};
    return Position{line_, static_cast<std::uint32_t>(p_ - line_start_) + 1};
  }
  void bump() {
    if (*p_ == '\n') {
      ++line_;
      line_start_ = p_ + 1;
    }
    ++p_;
  }
  bool at_end() const { return p_ >= end_; }
  char peek() const { return *p_; }
  void skip_ws() {
    while (p_ < end_) {
      char c = *p_;
      if (c == ' ' || c == '\t' || c == '\r') {
        ++p_;
      } else if (c == '\n') {
        ++line_;
        line_start_ = ++p_;
      } else {
        break;
      }
    }
  }

  static Value invalid() {
    Value v;
    v.kind_ = Kind::Invalid;
    return v;
  }
  Value fail(std::string_view message, Position at) {
    if (!error_) error_ = Error{std::string(message), at};
    return invalid();
  }

  // Counts `bytes` more of the tree against the limit; false (and the read
  // ends) past it.
  bool charge(std::size_t bytes) {
    if (bytes <= limits_.memory - used_) {
      used_ += bytes;
      return true;
    }
    if (!error_) too_large_ = true;
    fail(kTooLargeMessage, peek_pos());
    return false;
  }

  // Appends `from`..`to` to a text being read, charging the room it takes
  // before it is taken: a long text ends the read at the limit instead of
  // being built whole first.
  bool keep(std::string& out, const char* from, const char* to) {
    const auto more = static_cast<std::size_t>(to - from);
    if (!room(out, more)) return false;
    out.append(from, more);
    return true;
  }
  bool room(std::string& out, std::size_t more) {
    const std::size_t need = out.size() + more;
    if (need <= out.capacity()) return true;
    const std::size_t grown = std::max(need, 2 * out.capacity());
    const std::size_t taken = grown > std::string().capacity() ? grown + 1 : 0;
    if (!charge(taken - heap_bytes(out))) return false;
    out.reserve(grown);
    return true;
  }

  // The longest key asked for: a top-level key longer than it is kept no
  // further than that, however long it is.
  std::size_t longest_member() const {
    std::size_t longest = 0;
    for (std::string_view wanted : limits_.only_members) longest = std::max(longest, wanted.size());
    return longest;
  }

  bool kept(std::string_view key) const {
    for (std::string_view wanted : limits_.only_members) {
      if (key == wanted) return true;
    }
    return false;
  }

  // Reads the value at the current place (white space already skipped).
  Value value(int depth) {
    Position before = pos();
    Position start = peek_pos();
    if (at_end()) return fail("EOF while parsing a value", peek_pos());
    Value v;
    char c = peek();
    switch (c) {
      case 'n':
        if (!ident("null")) v.kind_ = Kind::Invalid;
        break;
      case 't':
        v.kind_ = ident("true") ? Kind::Bool : Kind::Invalid;
        v.payload_.b = true;
        break;
      case 'f':
        v.kind_ = ident("false") ? Kind::Bool : Kind::Invalid;
        v.payload_.b = false;
        break;
      case '"': {
        new (&v.payload_.text) std::string();
        v.kind_ = Kind::String;
        if (!string(discard_ ? nullptr : &v.payload_.text)) return invalid();
        break;
      }
      case '[':
      case '{':
        if (depth + 1 > kMaxNestingDepth) {
          if (!error_) too_deep_ = true;
          return fail("recursion limit exceeded", peek_pos());
        }
        if (c == '[') {
          array(depth + 1, v);
        } else {
          object(depth + 1, v);
        }
        break;
      default:
        if (c == '-' || is_digit(c)) {
          // A malformed number still carries its place, as a bad word does.
          if (!number(v)) v.kind_ = Kind::Invalid;
        } else {
          return fail("expected value", peek_pos());
        }
    }
    v.before = before;
    v.start = start;
    v.end = pos();
    return v;
  }

  bool ident(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) >= word.size() &&
        std::memcmp(p_, word.data(), word.size()) == 0) {
      p_ += word.size();
      return true;
    }
    for (char expected : word) {
      if (at_end()) {
        fail("EOF while parsing a value", peek_pos());
        return false;
      }
      char c = peek();
      bump();
      if (c != expected) {
        fail("expected ident", pos());
        return false;
      }
    }
    return true;
  }

  void skip_digits() {
    while (p_ < end_ && is_digit(*p_)) ++p_;
  }

  // Reads a number literal into `v`; none of its bytes is a line break.
  bool number(Value& v) {
    const char* first = p_;
    bool negative = false;
    if (peek() == '-') {
      negative = true;
      ++p_;
    }
    if (at_end()) return fail("EOF while parsing a value", peek_pos()), false;
    if (peek() == '0') {
      ++p_;
      if (!at_end() && is_digit(peek())) return fail("invalid number", peek_pos()), false;
    } else if (peek() >= '1' && peek() <= '9') {
      skip_digits();
    } else {
      return fail("invalid number", peek_pos()), false;
    }
    bool is_float = false;
    if (!at_end() && peek() == '.') {
      is_float = true;
      ++p_;
      if (at_end()) return fail("EOF while parsing a value", peek_pos()), false;
      if (!is_digit(peek())) return fail("invalid number", peek_pos()), false;
      skip_digits();
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      is_float = true;
      ++p_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++p_;
      if (at_end()) return fail("EOF while parsing a value", peek_pos()), false;
      if (!is_digit(peek())) return fail("invalid number", peek_pos()), false;
      skip_digits();
    }
    const char* last = p_;
    v.kind_ = Kind::Number;
    if (!is_float) {
      std::uint64_t magnitude = 0;
      auto [stop, ec] = std::from_chars(first + (negative ? 1 : 0), last, magnitude);
      if (ec == std::errc() && stop == last) {
        if (!negative) {
          v.number_kind_ = Value::NumberKind::Unsigned;
          v.payload_.u64 = magnitude;
          return true;
        }
        if (magnitude != 0 && magnitude <= (std::uint64_t{1} << 63)) {
          v.number_kind_ = Value::NumberKind::Signed;
          v.payload_.i64 = static_cast<std::int64_t>(0 - magnitude);
          return true;
        }
      }
    }
    // Never strtod here: it follows the process locale, which a desktop
    // toolkit sets to the user's (a decimal comma under es_ES).
    double d = 0;
    auto [stop, ec] = std::from_chars(first, last, d);
    if (ec == std::errc::result_out_of_range) d = read_out_of_range(first, last);
    if (std::isinf(d)) return fail("number out of range", pos()), false;
    v.number_kind_ = Value::NumberKind::Float;
    v.payload_.f64 = d;
    return true;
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
      bump();
      if (h < 0) {
        fail("invalid escape", pos());
        return false;
      }
      out = out * 16 + static_cast<unsigned>(h);
    }
    return true;
  }

  // Reads the escape after a backslash (already consumed) into `out`.
  bool escape(std::string& out) {
    if (at_end()) {
      fail("EOF while parsing a string", peek_pos());
      return false;
    }
    char e = peek();
    bump();
    switch (e) {
      case '"':
        out += '"';
        return true;
      case '\\':
        out += '\\';
        return true;
      case '/':
        out += '/';
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u': {
        unsigned cp = 0;
        if (!hex4(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
          fail("lone leading surrogate in hex escape", pos());
          return false;
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') {
            fail("unexpected end of hex escape", peek_pos());
            return false;
          }
          p_ += 2;
          unsigned low = 0;
          if (!hex4(low)) return false;
          if (low < 0xDC00 || low > 0xDFFF) {
            fail("lone leading surrogate in hex escape", pos());
            return false;
          }
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, cp);
        return true;
      }
      default:
        fail("invalid escape", pos());
        return false;
    }
  }

  // Reads a string literal (at its opening quote) into `*out`, or checks
  // it and keeps nothing when `out` is null. Runs of bytes that need no
  // decoding are copied whole, charged as they are. A text that grows past
  // `longest` is dropped (`*out` left empty) and `*overlong` set.
  bool string(std::string* out, std::size_t longest = std::string::npos, bool* overlong = nullptr) {
    ++p_;  // opening quote
    const char* run = p_;
    // Keeps the run before the current byte; false when the limit ends the
    // read.
    auto keep_run = [&] {
      if (!out) return true;
      if (out->size() + static_cast<std::size_t>(p_ - run) > longest) {
        *out = std::string();
        out = nullptr;
        *overlong = true;
        return true;
      }
      return keep(*out, run, p_);
    };
    while (true) {
      while (p_ < end_ && kPlain[static_cast<unsigned char>(*p_)]) ++p_;
      if (at_end()) {
        if (!keep_run()) return false;
        fail("EOF while parsing a string", peek_pos());
        return false;
      }
      auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        if (!keep_run()) return false;
        ++p_;
        return true;
      }
      if (c >= 0x80) {
        std::size_t n =
            utf8_sequence_length(std::string_view(begin_, static_cast<std::size_t>(end_ - begin_)),
                                 static_cast<std::size_t>(p_ - begin_));
        if (n == 0) {
          if (!keep_run()) return false;
          ++p_;
          fail("invalid unicode code point", pos());
          return false;
        }
        p_ += n;
        continue;
      }
      if (c == '\\') {
        if (!keep_run()) return false;
        ++p_;
        // An escape adds four bytes at the most.
        if (out && !room(*out, 4)) return false;
        dropped_.clear();
        if (!escape(out ? *out : dropped_)) return false;
        run = p_;
        continue;
      }
      if (!keep_run()) return false;
      // A control character, a line break included.
      bump();
      fail("control character (\\u0000-\\u001F) found while parsing a string", pos());
      return false;
    }
  }

  void array(int depth, Value& v) {
    new (&v.payload_.items) std::vector<Value>();
    v.kind_ = Kind::Array;
    ++p_;  // [
    skip_ws();
    if (!at_end() && peek() == ']') {
      ++p_;
      return;
    }
    if (items_.capacity() == 0 && !discard_) items_.reserve(stack_room(2, sizeof(Value)));
    const std::size_t base = items_.size();
    auto finish = [&](bool truncated) {
      v.payload_.items.assign(std::make_move_iterator(items_.begin() + base),
                              std::make_move_iterator(items_.end()));
      items_.resize(base);
      v.truncated = truncated;
    };
    while (true) {
      if (at_end()) {
        fail("EOF while parsing a list", peek_pos());
        return finish(true);
      }
      if (discard_) {
        value(depth);
      } else if (charge(sizeof(Value))) {
        items_.push_back(value(depth));
      }
      if (error_) return finish(true);
      Next next = next_member(']', "EOF while parsing a list", "expected `,` or `]`");
      if (next != Next::More) return finish(next == Next::Broken);
    }
  }

  void object(int depth, Value& v) {
    new (&v.payload_.members) std::vector<Member>();
    v.kind_ = Kind::Object;
    ++p_;  // {
    skip_ws();
    if (!at_end() && peek() == '}') {
      ++p_;
      return;
    }
    if (members_.capacity() == 0 && !discard_) {
      members_.reserve(stack_room(4, sizeof(Member)));
    }
    const std::size_t base = members_.size();
    auto finish = [&](bool truncated) {
      v.payload_.members.assign(std::make_move_iterator(members_.begin() + base),
                                std::make_move_iterator(members_.end()));
      members_.resize(base);
      v.truncated = truncated;
    };
    // A member cut off before its value: kept with an Invalid value.
    auto broken_member = [&](std::string key, Position key_end, Position key_after) {
      if (!discard_ && charge(sizeof(Member))) {
        members_.push_back(Member{std::move(key), invalid(), key_end, key_after});
      }
      finish(true);
    };
    // The top-level members asked for, when only some are.
    const bool filtered = depth == 1 && !limits_.only_members.empty();
    while (true) {
      if (at_end()) {
        fail("EOF while parsing an object", peek_pos());
        return finish(true);
      }
      if (peek() != '"') {
        fail("key must be a string", peek_pos());
        return broken_member({}, {}, {});
      }
      std::string key;
      // A top-level key longer than every key asked for is kept by none.
      bool unkept = false;
      const std::size_t longest = filtered ? longest_member() : std::string::npos;
      if (!string(discard_ ? nullptr : &key, longest, &unkept)) {
        return broken_member(std::move(key), {}, {});
      }
      Position key_end = pos();
      skip_ws();
      Position key_after = pos();
      if (at_end()) {
        fail("EOF while parsing an object", peek_pos());
        return broken_member(std::move(key), key_end, key_after);
      }
      if (peek() != ':') {
        fail("expected `:`", peek_pos());
        return broken_member(std::move(key), key_end, key_after);
      }
      ++p_;
      skip_ws();
      if (discard_ || (filtered && (unkept || !kept(key)))) {
        const bool was_discarding = discard_;
        discard_ = true;
        value(depth);
        discard_ = was_discarding;
      } else if (charge(sizeof(Member))) {
        Value member_value = value(depth);
        members_.push_back(Member{std::move(key), std::move(member_value), key_end, key_after});
      }
      if (error_) return finish(true);
      Next next = next_member('}', "EOF while parsing an object", "expected `,` or `}`");
      if (next != Next::More) return finish(next == Next::Broken);
    }
  }

  // Room for every entry the rest of the text can still hold, each taking
  // at least `text_bytes` of it, and no more than the memory limit lets the
  // tree keep. A stack taken at once is never moved as it grows: growing by
  // doubling would move a long array's items again and again, each time
  // into memory the system has to hand over anew, and a long array would
  // cost far more than its length.
  std::size_t stack_room(std::size_t text_bytes, std::size_t entry_size) const {
    const auto rest = static_cast<std::size_t>(end_ - p_);
    return std::min(rest / text_bytes + 1, limits_.memory / entry_size + 1);
  }

  enum class Next { More, Closed, Broken };

  // After a member of a container: its closing bracket, or a comma and
  // another member.
  Next next_member(char close, const char* eof_message, const char* expected) {
    skip_ws();
    if (at_end()) {
      fail(eof_message, peek_pos());
      return Next::Broken;
    }
    char c = peek();
    if (c == close) {
      ++p_;
      return Next::Closed;
    }
    if (c != ',') {
      fail(expected, peek_pos());
      return Next::Broken;
    }
    ++p_;
    skip_ws();
    if (!at_end() && peek() == close) {
      fail("trailing comma", peek_pos());
      return Next::Broken;
    }
    return Next::More;
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  std::uint32_t line_ = 1;
  const char* line_start_;
  std::optional<Error> error_;
  const ReadLimits& limits_;
  std::size_t used_ = 0;    // bytes of the tree charged so far
  bool too_large_ = false;  // the error is the memory limit's
  bool too_deep_ = false;   // the error is the nesting limit's
  bool discard_ = false;    // reading a value that is not kept
  std::string dropped_;     // where the escapes of a dropped string go
  // Finished items and members of the containers being read, innermost last.
  std::vector<Value> items_;
  std::vector<Member> members_;
};

Document read_document(std::string_view text, const ReadLimits& limits) {
  return Reader(text, limits).read();
}

Result<Value, Error> parse(std::string_view text, const ReadLimits& limits) {
  Document doc = read_document(text, limits);
  if (doc.syntax_error) return Err{std::move(*doc.syntax_error)};
  if (doc.trailing_error) return Err{std::move(*doc.trailing_error)};
  return std::move(doc.root);
}

}  // namespace velorin::json
