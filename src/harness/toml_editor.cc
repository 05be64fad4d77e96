/*
 * Changes single keys and tables of a TOML text by replacing byte ranges, so comments, spacing and
 * order elsewhere stay as written. The scanner turns the text into a flat list of statements in
 * text order, each with its full key path and its offsets; entries of inline tables follow their
 * holder and point to it by index. The editor looks a path up in that list, works out a range and
 * hands it to splice, which edits the text and scans it again. Offsets, indexes and references
 * into the list therefore hold only until the next splice.
 */
#include "harness/toml_editor.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "base/text.h"
#include "base/toml.h"

namespace velorin {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Walks an accepted document. Every loop also stops at the end of the text,
// so even text the reader would refuse cannot make it run past the end.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : t_(text), n_(text.size()) {}

  std::vector<TomlStatement> run() {
    // A byte order mark is not part of the first key, so scanning starts behind it.
    if (t_.substr(0, 3) == "\xEF\xBB\xBF") p_ = 3;
    // Index of the header statement that the following keys belong to; -1 for root keys above the
    // first header.
    int section = -1;
    bool in_array_table = false;
    std::vector<std::string> table_path;
    for (;;) {
      skip_trivia();
      if (p_ >= n_) break;
      if (t_[p_] == '[') {
        TomlStatement s;
        s.begin = p_;
        bool array = p_ + 1 < n_ && t_[p_ + 1] == '[';
        p_ += array ? 2 : 1;
        s.kind = array ? TomlStatement::Kind::ArrayTable : TomlStatement::Kind::Table;
        s.path = parse_key();
        skip_blanks();
        // The closing brackets are stepped over without a look at them, so on cut-off text p_ can
        // pass the end and is brought back below.
        p_ += array ? 2 : 1;
        if (p_ > n_) p_ = n_;
        s.end = p_;
        finish_line(s);
        // Keys below this header get its path in front of their own: `b = 1` under `[a]` is
        // recorded as {a, b}.
        table_path = s.path;
        in_array_table = array;
        out_.push_back(std::move(s));
        section = static_cast<int>(out_.size()) - 1;
        skip_rest_of_line();
        continue;
      }
      std::size_t before = p_;
      key_value(table_path, section, -1, in_array_table);
      if (p_ == before) ++p_;  // not a statement: never loop on it
      skip_rest_of_line();
    }
    return std::move(out_);
  }

 private:
  void skip_blanks() {
    while (p_ < n_ && is_blank(t_[p_])) ++p_;
  }
  void skip_comment() {
    if (p_ < n_ && t_[p_] == '#') {
      while (p_ < n_ && t_[p_] != '\n') ++p_;
    }
  }
  // Blanks, comments and line ends.
  void skip_trivia() {
    for (;;) {
      skip_blanks();
      skip_comment();
      if (p_ < n_ && (t_[p_] == '\n' || t_[p_] == '\r')) {
        ++p_;
        continue;
      }
      return;
    }
  }
  void skip_rest_of_line() {
    while (p_ < n_ && t_[p_] != '\n') ++p_;
  }

  // Widens a statement to its whole line: the indentation before it, and after it blanks, a
  // comment and the line end. Removing [line_begin, line_end) thus leaves no remains. A CR is
  // taken only together with its LF.
  void finish_line(TomlStatement& s) {
    std::size_t b = s.begin;
    while (b > 0 && is_blank(t_[b - 1])) --b;
    // When something other than indentation stands before the statement, such as a byte order
    // mark, the line range starts at the statement itself and leaves that part alone.
    s.line_begin = (b == 0 || t_[b - 1] == '\n') ? b : s.begin;
    std::size_t e = s.end;
    while (e < n_ && is_blank(t_[e])) ++e;
    if (e < n_ && t_[e] == '#') {
      while (e < n_ && t_[e] != '\n') ++e;
    }
    if (e < n_ && t_[e] == '\r' && e + 1 < n_ && t_[e + 1] == '\n') ++e;
    if (e < n_ && t_[e] == '\n') ++e;
    s.line_end = e;
  }

  // Decodes the escapes, so that a quoted key compares equal to the same key written bare or with
  // other escapes.
  std::string parse_basic_string() {
    std::string out;
    ++p_;  // opening quote
    while (p_ < n_ && t_[p_] != '"') {
      char c = t_[p_];
      if (c != '\\') {
        out += c;
        ++p_;
        continue;
      }
      ++p_;
      if (p_ >= n_) break;
      char e = t_[p_++];
      switch (e) {
        case 'b':
          out += '\b';
          break;
        case 't':
          out += '\t';
          break;
        case 'n':
          out += '\n';
          break;
        case 'f':
          out += '\f';
          break;
        case 'r':
          out += '\r';
          break;
        case 'e':
          out += '\x1B';
          break;
        case 'x':
        case 'u':
        case 'U': {
          std::size_t digits = e == 'x' ? 2 : e == 'u' ? 4 : 8;
          std::uint32_t cp = 0;
          // Stops early at a character that is not a hex digit, which is then read as ordinary
          // text.
          for (std::size_t i = 0; i < digits && p_ < n_ && is_hex(t_[p_]); ++i, ++p_) {
            char h = t_[p_];
            // Setting bit 0x20 turns "A" to "F" into lower case, so one subtraction serves both:
            // "F" becomes "f", and 'f' - 'a' + 10 is 15.
            cp =
                cp * 16 + static_cast<std::uint32_t>(is_digit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
          }
          append_utf8(out, cp);
          break;
        }
        // Covers the escaped quote and backslash, which stand for themselves.
        default:
          out += e;
      }
    }
    if (p_ < n_) ++p_;  // closing quote
    return out;
  }

  std::string parse_simple_key() {
    if (p_ < n_ && t_[p_] == '"') return parse_basic_string();
    if (p_ < n_ && t_[p_] == '\'') {
      std::size_t start = ++p_;
      while (p_ < n_ && t_[p_] != '\'') ++p_;
      std::string out(t_.substr(start, p_ - start));
      if (p_ < n_) ++p_;
      return out;
    }
    // When no bare character is here the result is empty and p_ does not move; callers compare
    // positions to notice that and go on.
    std::size_t start = p_;
    while (p_ < n_) {
      char c = t_[p_];
      bool bare = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_digit(c) || c == '_' ||
                  c == '-' || static_cast<unsigned char>(c) >= 0x80;
      if (!bare) break;
      ++p_;
    }
    return std::string(t_.substr(start, p_ - start));
  }

  // Splits a dotted key into decoded parts, with blanks allowed around the dots: `a . "b.c"` gives
  // {a, b.c}, since a dot inside quotes does not separate.
  std::vector<std::string> parse_key() {
    std::vector<std::string> keys;
    for (;;) {
      skip_blanks();
      std::size_t before = p_;
      keys.push_back(parse_simple_key());
      skip_blanks();
      if (p_ < n_ && t_[p_] == '.' && p_ != before) {
        ++p_;
        continue;
      }
      return keys;
    }
  }

  // A key/value at p_; records it (and what its inline table holds) when
  // `record` is set.
  void key_value(const std::vector<std::string>& table_path, int section, int parent,
                 bool in_array_table, bool record = true) {
    TomlStatement s;
    s.begin = p_;
    s.path = table_path;
    for (auto& k : parse_key()) s.path.push_back(std::move(k));
    skip_blanks();
    if (p_ < n_ && t_[p_] == '=') ++p_;
    skip_blanks();
    s.value_begin = p_;
    s.section = section;
    s.parent = parent;
    s.in_array_table = in_array_table;
    int index = -1;
    // Recorded before its value is scanned, so that a holder stands in front of its inline entries
    // and they can carry its index as `parent`. The end offsets are not known yet and are filled
    // in afterwards.
    if (record) {
      out_.push_back(s);
      index = static_cast<int>(out_.size()) - 1;
    }
    std::vector<std::string> inner_path = s.path;
    scan_value(record ? &inner_path : nullptr, section, index, in_array_table);
    if (!record) return;
    // Looked up again by index, because recording inline entries may have moved the vector's
    // storage.
    TomlStatement& done = out_[static_cast<std::size_t>(index)];
    done.value_end = p_;
    done.end = p_;
    // Only a statement outside an inline table owns its line. An inline entry gets its own bytes
    // as its line range, so that its neighbours are not included.
    if (parent < 0) {
      finish_line(done);
    } else {
      done.line_begin = done.begin;
      done.line_end = done.end;
    }
  }

  // Moves p_ past one value. An inline table's key/values are recorded
  // under `path` when it is given.
  void scan_value(const std::vector<std::string>* path, int section, int parent,
                  bool in_array_table) {
    if (p_ >= n_) return;
    char c = t_[p_];
    if (c == '"' || c == '\'') {
      // Three equal quotes open a multi-line string, which may hold line ends and single quotes;
      // this must be tested before the one-line form, which would see an empty string.
      if (t_.substr(p_, 3) == std::string(3, c)) {
        p_ += 3;
        while (p_ < n_) {
          // A backslash escapes the next character only between double quotes; in a literal string
          // it is plain text.
          if (c == '"' && t_[p_] == '\\') {
            p_ += 2;
            continue;
          }
          if (t_[p_] == c) {
            std::size_t run = 0;
            while (p_ < n_ && t_[p_] == c) ++run, ++p_;
            // A run of one or two quotes is content. A longer run closes the string and is
            // consumed whole, because quotes belonging to the content may touch the closing ones,
            // as in `"""a""""`.
            if (run >= 3) return;
            continue;
          }
          ++p_;
        }
        p_ = std::min(p_, n_);
        return;
      }
      ++p_;
      // A line end stops the loop too, so an unclosed string cannot swallow the lines below it.
      while (p_ < n_ && t_[p_] != c && t_[p_] != '\n') {
        if (c == '"' && t_[p_] == '\\') ++p_;
        ++p_;
      }
      if (p_ < n_) ++p_;
      p_ = std::min(p_, n_);
      return;
    }
    if (c == '[') {
      ++p_;
      for (;;) {
        skip_trivia();
        if (p_ >= n_) return;
        if (t_[p_] == ']') {
          ++p_;
          return;
        }
        if (t_[p_] == ',') {
          ++p_;
          continue;
        }
        std::size_t before = p_;
        // No path is passed, so inline tables inside an array are walked but not recorded: a key
        // path could not tell the array's elements apart.
        scan_value(nullptr, section, -1, in_array_table);
        if (p_ == before) ++p_;
      }
    }
    if (c == '{') {
      ++p_;
      for (;;) {
        skip_trivia();
        if (p_ >= n_) return;
        if (t_[p_] == '}') {
          ++p_;
          return;
        }
        if (t_[p_] == ',') {
          ++p_;
          continue;
        }
        std::size_t before = p_;
        if (path) {
          key_value(*path, section, parent, in_array_table);
        } else {
          // The entry is still parsed to move p_ past it, but nothing is added to the list.
          key_value({}, section, -1, in_array_table, false);
        }
        if (p_ == before) ++p_;
      }
    }
    // A number, boolean or date-time; a date and a time may be separated by
    // one space.
    std::size_t start = p_;
    scan_token();
    // The length test comes first and keeps both index reads inside the token. In `1979-05-27
    // 07:32:00` the first token is ten characters with dashes at 4 and 7, so the space and the
    // time are taken as part of the same value.
    bool date = p_ - start == 10 && t_[start + 4] == '-' && t_[start + 7] == '-';
    if (date && p_ + 1 < n_ && t_[p_] == ' ' && is_digit(t_[p_ + 1])) {
      ++p_;
      scan_token();
    }
  }

  void scan_token() {
    while (p_ < n_) {
      char d = t_[p_];
      if (is_blank(d) || d == ',' || d == ']' || d == '}' || d == '#' || d == '\r' || d == '\n') {
        return;
      }
      ++p_;
    }
  }

  std::string_view t_;
  std::size_t n_;
  std::size_t p_ = 0;
  std::vector<TomlStatement> out_;
};

// The size test must come first: std::equal reads as many elements of `path` as the prefix has.
bool starts_with(const std::vector<std::string>& path, std::span<const std::string> prefix) {
  return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

bool equals(const std::vector<std::string>& path, std::span<const std::string> other) {
  return path.size() == other.size() && std::equal(other.begin(), other.end(), path.begin());
}

bool is_comment_line(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && is_blank(line[i])) ++i;
  return i < line.size() && line[i] == '#';
}

}  // namespace

std::vector<TomlStatement> scan_toml_statements(std::string_view text) {
  return Scanner(text).run();
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

TomlEditor::TomlEditor(std::string text) : text_(std::move(text)) {
  auto lf = text_.find('\n');
  // The first line end decides the style for all inserted lines; a text without one gets LF.
  eol_ = (lf != std::string::npos && lf > 0 && text_[lf - 1] == '\r') ? "\r\n" : "\n";
  start_ = std::string_view(text_).starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  statements_ = scan_toml_statements(text_);
}

// Gives the line ends and blanks after the last content, starting at the first line end: for "a =
// 1 \n\n" it is "\n\n", and the blank after the 1 is not included. A text of white space alone is
// all ending, apart from its byte order mark.
std::string_view TomlEditor::ending_of(std::string_view text) {
  const std::size_t start = text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  std::size_t content_end = text.find_last_not_of(" \t\r\n");
  if (content_end == std::string_view::npos || content_end < start) return text.substr(start);
  std::size_t eol = text.find_first_of("\r\n", content_end + 1);
  if (eol == std::string_view::npos) return {};
  return text.substr(eol);
}

void TomlEditor::restore_ending(std::string_view ending) {
  // The ending is always a suffix of the text, so its length alone tells where it starts.
  const std::string_view now = ending_of(text_);
  splice(text_.size() - now.size(), text_.size(), ending);
}

// Returns the value as written in the file, quotes included and escapes not decoded.
std::optional<std::string> TomlEditor::value_text(std::span<const std::string> path) const {
  int index = find_key(path);
  if (index < 0) return std::nullopt;
  const TomlStatement& s = statements_[static_cast<std::size_t>(index)];
  return text_.substr(s.value_begin, s.value_end - s.value_begin);
}

// The one place where the text changes after construction. Callers read what they need from a
// statement before calling it, since the scan replaces the whole list.
void TomlEditor::splice(std::size_t begin, std::size_t end, std::string_view replacement) {
  text_.replace(begin, end - begin, replacement);
  statements_ = scan_toml_statements(text_);
}

// What to put before a new line inserted at pos: a line end when pos ends
// a last line that has none.
std::string TomlEditor::line_at_end(std::size_t pos) const {
  if (pos > start_ && text_[pos - 1] != '\n') return eol_;
  return {};
}

int TomlEditor::find_key(std::span<const std::string> path) const {
  for (std::size_t i = 0; i < statements_.size(); ++i) {
    const auto& s = statements_[i];
    // Keys inside array tables are passed over, because the same path can occur once in each
    // element.
    if (s.kind == TomlStatement::Kind::KeyValue && !s.in_array_table && equals(s.path, path)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Walks up one line at a time from `line_begin` while the line above is a comment. A blank line
// ends the walk, so a comment set apart from the header does not count as attached.
std::size_t TomlEditor::attached_comments_start(std::size_t line_begin) const {
  std::size_t start = line_begin;
  while (start > 0 && text_[start - 1] == '\n') {
    std::size_t prev_end = start - 1;
    std::size_t prev_begin = 0;
    if (prev_end > 0) {
      auto lf = text_.rfind('\n', prev_end - 1);
      prev_begin = lf == std::string::npos ? 0 : lf + 1;
    }
    if (!is_comment_line(std::string_view(text_).substr(prev_begin, prev_end - prev_begin))) break;
    start = prev_begin;
  }
  return start;
}

// Where the section of the header at `header` ends: at the next header, or
// at the comment lines directly above it, which describe that header.
std::size_t TomlEditor::section_end(std::size_t header) const {
  for (std::size_t i = header + 1; i < statements_.size(); ++i) {
    const auto& s = statements_[i];
    if (s.kind != TomlStatement::Kind::KeyValue) {
      // The lower bound is the end of the header's own line, so the section never ends before it
      // starts.
      return std::max(attached_comments_start(s.line_begin), statements_[header].line_end);
    }
  }
  return text_.size();
}

// The length of the blank line (blanks and a line end) starting at pos; 0
// when the line there is not blank or there is none.
std::size_t TomlEditor::blank_line_at(std::size_t pos) const {
  // The result counts the blanks and the line end together: a line of two spaces and CRLF gives 4.
  // Blanks that run to the end of the text without a line end give 0.
  std::size_t i = pos;
  while (i < text_.size() && is_blank(text_[i])) ++i;
  if (i < text_.size() && text_[i] == '\r' && i + 1 < text_.size() && text_[i + 1] == '\n') ++i;
  if (i < text_.size() && text_[i] == '\n') return i + 1 - pos;
  return 0;
}

// The start of the blank line that ends at pos (a line start); none when
// the line before is not blank.
std::optional<std::size_t> TomlEditor::blank_line_before(std::size_t pos) const {
  if (pos <= start_ || text_[pos - 1] != '\n') return std::nullopt;
  std::size_t begin = start_;
  if (pos >= 2) {
    auto lf = text_.rfind('\n', pos - 2);
    begin = lf == std::string::npos || lf < start_ ? start_ : lf + 1;
  }
  // The line is blank only when the blank stretch from its start reaches exactly to pos.
  if (blank_line_at(begin) != pos - begin) return std::nullopt;
  return begin;
}

// Removes whole lines [begin, end). Removing them never leaves two blank
// lines in a row, nor a blank line at the start or end of the text, where
// there was none: a blank line that separated them from their neighbours
// goes with them.
void TomlEditor::remove_lines(std::size_t begin, std::size_t end) {
  auto before = blank_line_before(begin);
  std::size_t after = blank_line_at(end);
  // With blank lines on both sides, the one below goes: removing `b` from "a = 1\n\nb = 2\n\nc =
  // 3\n" leaves "a = 1\n\nc = 3\n". At the start of the text the blank line below would become the
  // first line, so it goes as well.
  if (after > 0 && (begin == start_ || before)) {
    end += after;
  } else if (before && end >= text_.size()) {
    begin = *before;
  }
  // Compared with the old length, so this has to happen before the splice shortens the text.
  if (end >= text_.size()) removed_at_end_ = true;
  splice(begin, end, "");
}

void TomlEditor::remove_statement(std::size_t index) {
  const TomlStatement& s = statements_[index];
  if (s.kind != TomlStatement::Kind::KeyValue) {
    // Removing a header takes its keys with it, up to the next header or the comments attached to
    // that one. Left in place, the keys would fall to the table above.
    splice(s.line_begin, section_end(index), "");
    return;
  }
  if (s.parent < 0) {
    remove_lines(s.line_begin, s.line_end);
    return;
  }
  // An inline entry shares its line with others, so one comma has to go with it. Which one depends
  // on its place among the direct entries of the same holder.
  std::vector<std::size_t> siblings;
  for (std::size_t i = 0; i < statements_.size(); ++i) {
    if (statements_[i].parent == s.parent) siblings.push_back(i);
  }
  auto at = static_cast<std::size_t>(std::find(siblings.begin(), siblings.end(), index) -
                                     siblings.begin());
  // With a later sibling, the cut runs up to that sibling: removing `a` from `{ a = 1, b = 2 }`
  // leaves `{ b = 2 }`. For the last entry it starts at the end of the one before, so removing `b`
  // leaves `{ a = 1 }`.
  if (at + 1 < siblings.size()) {
    splice(s.begin, statements_[siblings[at + 1]].begin, "");
  } else if (at > 0) {
    splice(statements_[siblings[at - 1]].end, s.end, "");
  } else {
    // The table's only entry: it is left as an empty table is written.
    const TomlStatement& holder = statements_[static_cast<std::size_t>(s.parent)];
    splice(holder.value_begin, holder.value_end, "{}");
  }
}

void TomlEditor::remove_under(std::span<const std::string> prefix) {
  // Searches from the start after each removal, because one removal can take several statements
  // along and shifts the indexes of the rest.
  for (;;) {
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < statements_.size() && !found; ++i) {
      const auto& s = statements_[i];
      if (!starts_with(s.path, prefix)) continue;
      // Such a key goes together with its array table when that header's path has the prefix; on
      // its own it is left alone.
      if (s.kind == TomlStatement::Kind::KeyValue && s.in_array_table) continue;
      found = i;
    }
    if (!found) return;
    remove_statement(*found);
  }
}

void TomlEditor::insert_root(const std::string& key, std::string_view value) {
  std::string line = render_toml_key(key) + " = " + std::string(value) + eol_;
  const TomlStatement* last_root = nullptr;
  const TomlStatement* first_header = nullptr;
  for (const auto& s : statements_) {
    if (s.kind != TomlStatement::Kind::KeyValue) {
      first_header = &s;
      break;
    }
    // Entries of inline tables are skipped: their line_end lies inside the line, and an insertion
    // there would split it.
    if (s.parent < 0) last_root = &s;
  }
  if (last_root) {
    std::size_t pos = last_root->line_end;
    splice(pos, pos, line_at_end(pos) + line);
  } else if (first_header) {
    // Never after the tables, where it would become a key of the last one.
    std::size_t pos = attached_comments_start(first_header->line_begin);
    // Placed above the comments that belong to the first header, with an empty line after the new
    // key to keep them apart.
    splice(pos, pos, line + eol_);
  } else {
    std::size_t pos = text_.size();
    splice(pos, pos, line_at_end(pos) + line);
  }
}

// Follows the way the table is already written: under its `[table]` header, else inside its inline
// table, else beside its dotted root keys, and only then as a new table. Adding a header while
// another form exists would define the table twice.
void TomlEditor::insert_into_table(const std::string& table, const std::string& key,
                                   std::string_view value) {
  const std::string table_key[] = {table};
  for (std::size_t i = 0; i < statements_.size(); ++i) {
    const auto& h = statements_[i];
    if (h.kind != TomlStatement::Kind::Table || !equals(h.path, table_key)) continue;
    // Starts right below the header, which is the place for a table without keys, and moves down
    // past the last key of the section.
    std::size_t pos = h.line_end;
    for (std::size_t j = i + 1; j < statements_.size(); ++j) {
      const auto& s = statements_[j];
      if (s.kind != TomlStatement::Kind::KeyValue) break;
      if (s.parent < 0) pos = s.line_end;
    }
    std::string line = render_toml_key(key) + " = " + std::string(value) + eol_;
    splice(pos, pos, line_at_end(pos) + line);
    return;
  }
  int inline_index = find_key(table_key);
  if (inline_index >= 0 && statements_[inline_index].parent < 0 &&
      text_[statements_[inline_index].value_begin] == '{') {
    const TomlStatement& holder = statements_[static_cast<std::size_t>(inline_index)];
    std::string entry = render_toml_key(key) + " = " + std::string(value);
    const TomlStatement* last_child = nullptr;
    for (const auto& s : statements_) {
      // Only direct entries match; those of a nested inline table carry the index of their own
      // holder.
      if (s.parent == inline_index) last_child = &s;
    }
    if (last_child) {
      // Inserting at the end of the last entry keeps the spacing before the brace: `{ a = 1 }`
      // becomes `{ a = 1, b = 2 }`.
      std::size_t pos = last_child->end;
      splice(pos, pos, ", " + entry);
    } else {
      splice(holder.value_begin, holder.value_end, "{ " + entry + " }");
    }
    return;
  }
  const TomlStatement* last_dotted = nullptr;
  for (const auto& s : statements_) {
    // Dotted keys below a header belong to that header's table, so the search stops at the first
    // one.
    if (s.kind != TomlStatement::Kind::KeyValue) break;
    if (s.parent < 0 && s.path.size() >= 2 && s.path[0] == table) last_dotted = &s;
  }
  if (last_dotted) {
    std::size_t pos = last_dotted->line_end;
    std::string line =
        render_toml_key(table) + "." + render_toml_key(key) + " = " + std::string(value) + eol_;
    splice(pos, pos, line_at_end(pos) + line);
    return;
  }
  // A new table at the end, after a blank line.
  std::string addition;
  std::size_t pos = text_.size();
  if (pos > 0) {
    addition += line_at_end(pos);
    // Checks the text as it will be once its last line is ended. "a = 1" first gets its missing
    // line end and then a second one as the blank line; a text that already ends with an empty
    // line gets neither.
    const std::string with_end = text_ + addition;
    bool blank_before = with_end.ends_with("\n\n") || with_end.ends_with("\n\r\n") ||
                        with_end == "\n" || with_end == "\r\n";
    if (!blank_before) addition += eol_;
  }
  addition += "[" + render_toml_key(table) + "]" + eol_;
  addition += render_toml_key(key) + " = " + std::string(value) + eol_;
  splice(pos, pos, addition);
}

// Takes paths of one or two keys and ignores others without a report. `value` goes in as it is, so
// it must already be valid TOML text, with quotes where it is a string.
void TomlEditor::set(std::span<const std::string> path, std::string_view value) {
  if (path.empty() || path.size() > 2) return;
  int index = find_key(path);
  if (index >= 0) {
    const TomlStatement& s = statements_[static_cast<std::size_t>(index)];
    splice(s.value_begin, s.value_end, value);
    return;
  }
  // No key/value has this exact path, but a header or longer dotted keys may lie at or under it.
  // They go first, or the new key would clash with them.
  remove_under(path);
  if (path.size() == 1) {
    insert_root(path[0], value);
  } else {
    insert_into_table(path[0], path[1], value);
  }
}

bool TomlEditor::remove(std::span<const std::string> path) {
  int index = find_key(path);
  // Only a key/value counts as found; a table that exists just as a header gives false and stays.
  if (index < 0) return false;
  remove_statement(static_cast<std::size_t>(index));
  return true;
}

bool TomlEditor::remove_empty_table(std::string_view key) {
  const std::string table_key[] = {std::string(key)};
  for (std::size_t i = 0; i < statements_.size(); ++i) {
    const auto& h = statements_[i];
    if (h.kind != TomlStatement::Kind::Table || !equals(h.path, table_key)) continue;
    // Looking at the next statement is enough, since the keys of a table directly follow its
    // header. A sub-table's header does not count as content, so `[a]` goes even when `[a.b]`
    // follows.
    bool holds_key =
        i + 1 < statements_.size() && statements_[i + 1].kind == TomlStatement::Kind::KeyValue;
    if (holds_key) return false;
    remove_lines(h.line_begin, h.line_end);
    return true;
  }
  int inline_index = find_key(table_key);
  if (inline_index < 0) return false;
  const TomlStatement& holder = statements_[static_cast<std::size_t>(inline_index)];
  if (holder.parent >= 0 || text_[holder.value_begin] != '{') return false;
  // One entry is enough to keep the inline table; without any, the whole line `key = {}` is
  // removed.
  for (const auto& s : statements_) {
    if (s.parent == inline_index) return false;
  }
  remove_lines(holder.line_begin, holder.line_end);
  return true;
}

}  // namespace velorin
