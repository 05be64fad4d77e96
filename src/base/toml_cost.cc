#include "base/toml_cost.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "base/text.h"

namespace velorin {
namespace {

// A table's place, from the parts of the keys that lead to it. Equal paths
// give equal hashes. Two paths that happen to share one would count as one
// table, whose values are still counted; only the searches of the second
// could count short, and with 64 bits such a pair has to be searched for.
std::uint64_t child_path(std::uint64_t parent, std::uint64_t part) {
  std::uint64_t x = parent * 0x9E3779B97F4A7C15ull ^ (part + 0x632BE59BD9B4E019ull);
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 31;
  return x;
}

constexpr std::uint64_t kRootPath = 0;
// Mixed with an element's number to make its part of a path.
constexpr std::uint64_t kElementPart = 0xA5A5'0000'0000'0000ull;

bool is_bare_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A key's part hashed as its characters are read, without holding them: a
// part can be as long as the file.
class PartHash {
 public:
  void add(unsigned char byte) { hash_ = (hash_ ^ byte) * 0x100000001B3ull; }
  std::uint64_t value() const { return child_path(hash_, length_); }
  void count(std::size_t bytes) { length_ += bytes; }

 private:
  std::uint64_t hash_ = 0xCBF29CE484222325ull;
  std::uint64_t length_ = 0;
};

// Whether the JSON text writes this character, written as itself in a
// TOML string or key, as two.
bool escaped_in_json(char c) {
  return c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\\';
}

// A table the parser made, as its searches see it: which of its lists holds
// it and where (the lists only grow, but for a table a header promotes; the
// count keeps its old place, which is never lower).
//
// An array of tables also keeps the path of its last element, the table
// that later headers and keys reach through it.
struct MadeTable {
  enum class Kind { Dotted, Implicit, Defined, Array } kind;
  std::size_t index = 0;
  std::uint64_t element = 0;
};

class Counter {
 public:
  explicit Counter(std::string_view text) : text_(text) {}

  TomlCost count() {
    cost_.values = 1;
    if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;
    if (!document() && !over()) count_rest();
    return cost_;
  }

 private:
  // An open array or inline table of a value being read.
  struct Container {
    bool array = false;
    std::size_t depth = 0;
    std::uint64_t path = 0;  // inline tables: a path of its own
  };

  bool over() const { return !cost_.within_limits(); }
  bool at_end() const { return at_ >= text_.size(); }
  char peek() const { return text_[at_]; }

  void skip_blanks() {
    while (!at_end() && (peek() == ' ' || peek() == '\t')) ++at_;
  }
  void skip_comment() {
    while (!at_end() && peek() != '\n') ++at_;
  }
  bool line_break() {
    if (!at_end() && peek() == '\n') return ++at_, true;
    if (text_.substr(at_, 2) == "\r\n") return at_ += 2, true;
    return false;
  }
  // Inside an array (and, leniently, an inline table): blanks, line breaks
  // and comments.
  void skip_space() {
    while (!at_end()) {
      skip_blanks();
      if (!at_end() && peek() == '#') skip_comment();
      if (!line_break()) return;
    }
  }
  // The end of a statement's line: blanks, a comment, a line break or the end.
  bool line_end() {
    skip_blanks();
    if (!at_end() && peek() == '#') skip_comment();
    return at_end() || line_break();
  }

  void deepen(std::size_t depth) {
    if (depth > cost_.depth) cost_.depth = depth;
  }

  bool document() {
    std::uint64_t table = kRootPath;
    std::size_t table_depth = 0;
    while (!over()) {
      skip_blanks();
      if (at_end()) return true;
      if (peek() == '#' || peek() == '\n' || peek() == '\r') {
        if (!line_end()) return false;
        continue;
      }
      if (peek() == '[') {
        const bool array = text_.substr(at_, 2) == "[[";
        at_ += array ? 2 : 1;
        skip_blanks();
        if (!key()) return false;
        if (text_.substr(at_, array ? 2 : 1) != (array ? "]]" : "]")) return false;
        at_ += array ? 2 : 1;
        table = header(array);
        table_depth = parts_.size() + (array ? 1 : 0);
        deepen(table_depth);
      } else if (!key_value(table, table_depth)) {
        return false;
      }
      if (!over() && !line_end()) return false;
    }
    return true;
  }

  // Reads a key of one or more parts into `parts_`, and the blanks after it.
  bool key() {
    parts_.clear();
    const std::size_t key_start = at_;
    token_start_ = at_;
    bool more = true;
    while (more) {
      if (at_end()) return false;
      const std::size_t start = at_;
      PartHash part;
      const char c = peek();
      if (c == '"') {
        if (!basic_key(part)) return false;
      } else if (c == '\'') {
        const std::size_t close = text_.find_first_of("'\n", at_ + 1);
        if (close == std::string_view::npos || text_[close] != '\'') return false;
        for (std::size_t i = at_ + 1; i < close; ++i) literal_char(part, text_[i]);
        at_ = close + 1;
      } else if (is_bare_key_char(c)) {
        while (!at_end() && is_bare_key_char(peek()))
          part.add(static_cast<unsigned char>(text_[at_++]));
        part.count(at_ - start);
      } else {
        return false;
      }
      cost_.bytes += at_ - start;
      parts_.push_back(part.value());
      // A key alone deeper than the limit: no need to hold more parts.
      deepen(parts_.size());
      if (over()) return false;
      skip_blanks();
      more = !at_end() && peek() == '.';
      if (more) {
        ++at_;
        skip_blanks();
      }
    }
    // The parser records the whole key as written for its messages.
    note_length(at_ - key_start);
    return !over();
  }

  void note_length(std::size_t length) {
    if (length > cost_.longest) cost_.longest = length;
  }

  // A character of a string or key written as itself.
  void literal_char(PartHash& part, char c) {
    part.add(static_cast<unsigned char>(c));
    part.count(1);
    if (escaped_in_json(c)) ++cost_.escapes;
  }

  // A quoted key's part with its escapes read, so that "a" and "\u0061"
  // name the same table, as they do for the parser.
  bool basic_key(PartHash& part) {
    ++at_;
    while (!at_end()) {
      const char c = peek();
      ++at_;
      if (c == '"') return true;
      if (c == '\n') return false;
      if (c != '\\') {
        literal_char(part, c);
        continue;
      }
      if (at_end()) return false;
      const char e = peek();
      ++at_;
      int digits = 0;
      char read = 0;
      switch (e) {
        case 'b':
          read = '\b';
          break;
        case 't':
          read = '\t';
          break;
        case 'n':
          read = '\n';
          break;
        case 'f':
          read = '\f';
          break;
        case 'r':
          read = '\r';
          break;
        case 'e':
          read = '\x1B';
          break;
        case '"':
        case '\\':
          read = e;
          break;
        case 'x':
          digits = 2;
          break;
        case 'u':
          digits = 4;
          break;
        case 'U':
          digits = 8;
          break;
        default:
          return false;
      }
      if (digits == 0) {
        part.add(static_cast<unsigned char>(read));
        part.count(1);
        continue;
      }
      std::uint32_t code = 0;
      for (int d = 0; d < digits; ++d) {
        if (at_end() || hex_digit(peek()) < 0) return false;
        code = code * 16 + static_cast<std::uint32_t>(hex_digit(peek()));
        ++at_;
      }
      std::string bytes;
      append_utf8(bytes, code);
      for (char byte : bytes) part.add(static_cast<unsigned char>(byte));
      part.count(bytes.size());
    }
    return false;
  }

  // A table header's parts: what the parser makes and searches on its way;
  // the path of the table the header names. Each element of an array of
  // tables is a table of its own, with a path of its own: the tables and
  // keys below one element are made anew for the next, and the parser's
  // lists of them, which it searches from the start, keep growing.
  std::uint64_t header(bool array) {
    std::uint64_t path = kRootPath;
    for (std::size_t k = 0; k < parts_.size(); ++k) {
      path = child_path(path, parts_[k]);
      const bool last = k + 1 == parts_.size();
      auto found = made_.find(path);
      if (found == made_.end()) {
        if (!last) {
          made_.emplace(path, MadeTable{MadeTable::Kind::Implicit, implicit_++, 0});
        } else if (array) {
          const std::uint64_t element = new_element(path);
          made_.emplace(path, MadeTable{MadeTable::Kind::Array, arrays_++, element});
          path = element;
        } else {
          made_.emplace(path, MadeTable{MadeTable::Kind::Defined, 0, 0});
        }
        continue;
      }
      MadeTable& made = found->second;
      if (made.kind == MadeTable::Kind::Array) {
        cost_.searches += made.index + 1;
        // The header of the array itself adds an element; any other
        // header or key goes on from the last one.
        if (last && array) made.element = new_element(path);
        path = made.element;
      } else if (last && made.kind == MadeTable::Kind::Implicit && !array) {
        cost_.searches += made.index + 1;
        made.kind = MadeTable::Kind::Defined;
      } else if (last) {
        cost_.searches += implicit_ + arrays_;
      }
    }
    cost_.values += parts_.size() + (array ? 1 : 0);
    return path;
  }

  std::uint64_t new_element(std::uint64_t array) {
    return child_path(array, kElementPart ^ ++elements_);
  }

  // The tables a dotted key's leading parts make or reach in `table`.
  void dotted_key(std::uint64_t table) {
    std::uint64_t path = table;
    for (std::size_t k = 0; k + 1 < parts_.size(); ++k) {
      path = child_path(path, parts_[k]);
      auto found = made_.find(path);
      if (found == made_.end()) {
        made_.emplace(path, MadeTable{MadeTable::Kind::Dotted, dotted_++});
      } else if (found->second.kind == MadeTable::Kind::Dotted) {
        cost_.searches += found->second.index + 1;
      } else {
        cost_.searches += dotted_ + implicit_;
      }
    }
    cost_.values += parts_.size() - 1;
  }

  // `key = value` in the table at `path` and `depth`.
  bool key_value(std::uint64_t path, std::size_t depth) {
    if (!key()) return false;
    if (at_end() || peek() != '=') return false;
    ++at_;
    skip_blanks();
    dotted_key(path);
    return value(depth + parts_.size());
  }

  // Reads one value at `depth`, its arrays and inline tables held on a
  // stack of their own rather than by recursion.
  bool value(std::size_t depth) {
    containers_.clear();
    while (!over()) {
      // A value starts here.
      if (at_end()) return false;
      ++cost_.values;
      deepen(depth);
      const char c = peek();
      bool opened = false;
      if (c == '"' || c == '\'') {
        if (!string()) return false;
      } else if (c == '[' || c == '{') {
        ++at_;
        containers_.push_back(Container{c == '[', depth, child_path(++inline_tables_, 1)});
        opened = true;
      } else {
        // A number, a boolean, a date or a time: a fixed size, whatever its
        // text.
        while (!at_end() && std::string_view(",]}#\r\n").find(peek()) == std::string_view::npos) {
          ++at_;
        }
      }
      // After a value, or just inside a container: close what ends here,
      // until the next value starts.
      bool next = false;
      while (!next) {
        if (containers_.empty()) return true;
        const Container& inside = containers_.back();
        skip_space();
        if (at_end()) return false;
        if (peek() == (inside.array ? ']' : '}')) {
          ++at_;
          containers_.pop_back();
          opened = false;
          continue;
        }
        if (!opened) {
          if (peek() != ',') return false;
          ++at_;
          skip_space();
          if (at_end()) return false;
          if (peek() == (inside.array ? ']' : '}')) continue;
        }
        if (inside.array) {
          depth = inside.depth + 1;
        } else {
          if (!key()) return false;
          if (at_end() || peek() != '=') return false;
          ++at_;
          skip_space();
          dotted_key(inside.path);
          depth = inside.depth + parts_.size();
        }
        next = true;
      }
    }
    return true;
  }

  // A string of any of the four kinds, at its opening quote.
  bool string() {
    const char quote = peek();
    const std::size_t start = at_;
    token_start_ = start;
    const std::string_view triple =
        quote == '"' ? std::string_view(R"(""")") : std::string_view("'''");
    const bool multi_line = text_.substr(at_, 3) == triple;
    at_ += multi_line ? 3 : 1;
    while (true) {
      if (at_end()) return false;
      const char c = peek();
      if (c == quote) {
        if (!multi_line) {
          ++at_;
          break;
        }
        if (text_.substr(at_, 3) == triple) {
          at_ += 3;
          // Up to two more quotes belong to the string.
          for (int extra = 0; extra < 2 && !at_end() && peek() == quote; ++extra) {
            ++at_;
            if (escaped_in_json(quote)) ++cost_.escapes;
          }
          break;
        }
        ++at_;
        if (escaped_in_json(quote)) ++cost_.escapes;
      } else if (c == '\\' && quote == '"') {
        at_ += 2;
      } else if (c == '\n' && !multi_line) {
        return false;
      } else {
        ++at_;
        if (escaped_in_json(c)) ++cost_.escapes;
      }
    }
    cost_.bytes += at_ - start;
    note_length(at_ - start);
    return true;
  }

  // Past the place where the text stopped reading as TOML: every byte that
  // could start a value or a level is counted as one, every byte as a key's
  // or a string's (escaped in the JSON text where it could be), and the
  // rest from the start of the last string or key as one string.
  void count_rest() {
    note_length(text_.size() - token_start_);
    std::size_t levels = 0;
    for (; at_ < text_.size(); ++at_) {
      const char c = text_[at_];
      if (c == '=' || c == ',' || c == '[' || c == '{' || c == '.') ++cost_.values;
      if (c == '[' || c == '{' || c == '.') ++levels;
      if (escaped_in_json(c)) ++cost_.escapes;
    }
    cost_.bytes += text_.size();
    deepen(cost_.depth + levels);
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t token_start_ = 0;  // where the last string or key began
  TomlCost cost_;
  std::vector<std::uint64_t> parts_;  // the hashes of the key just read
  std::vector<Container> containers_;
  std::unordered_map<std::uint64_t, MadeTable> made_;
  std::size_t dotted_ = 0;      // tables made by dotted keys
  std::size_t implicit_ = 0;    // tables made on a header's way and not yet named
  std::size_t arrays_ = 0;      // arrays of tables
  std::uint64_t elements_ = 0;  // their elements, all arrays together
  std::uint64_t inline_tables_ = 0;
};

}  // namespace

TomlCost toml_cost(std::string_view text) {
  return Counter(text).count();
}

}  // namespace velorin
