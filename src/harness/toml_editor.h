#pragma once

// A surface editor for TOML documents: it changes single statements of the
// text and keeps every other byte (comments, blank lines, order, quoting,
// line ends). toml++ can only rewrite a whole document, which would lose the
// user's formatting of a config file we share with them.
//
// The editor only works on text that the TOML reader has accepted (callers
// parse first); it then needs no error handling of its own. Callers parse
// the edited text again and check it before they write anything.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velorin {

// One statement found on the surface of a document, with byte offsets.
struct TomlStatement {
  enum class Kind { Table, ArrayTable, KeyValue };
  Kind kind = Kind::KeyValue;
  // The full key path: a header's keys, or the enclosing table's path
  // followed by the (dotted) key of a key/value.
  std::vector<std::string> path;
  std::size_t begin = 0;        // the "[" of a header, the first byte of a key
  std::size_t end = 0;          // one past the "]" of a header, or the value's end
  std::size_t value_begin = 0;  // key/values only
  std::size_t value_end = 0;
  // Top-level statements: the start of their line (only blanks before
  // them) and one past their line end, which takes the trailing blanks and
  // comment. Statements inside an inline table: `begin` and `end`.
  std::size_t line_begin = 0;
  std::size_t line_end = 0;
  int section = -1;  // index of the header whose section holds it; -1: root or a header
  int parent = -1;   // inside an inline table: index of the key/value holding it
  // Inside an [[array]] section: the path names keys of an array element,
  // never of a table of that name.
  bool in_array_table = false;
};

// The statements of an accepted document, in text order. Key/values inside
// inline tables are listed (after the key/value holding them); those inside
// arrays are not.
std::vector<TomlStatement> scan_toml_statements(std::string_view text);

class TomlEditor {
 public:
  explicit TomlEditor(std::string text);

  const std::string& text() const { return text_; }
  const std::vector<TomlStatement>& statements() const { return statements_; }

  // Puts a value, written in TOML syntax, at a key path of one or two keys
  // (a root key, or a key of a root table). An existing value is replaced
  // in place, keeping the blanks and comment around it; otherwise whatever
  // else defines that path (a table header, dotted keys) is removed and a
  // new key is added: a root key after the last root key, or before the
  // first table when there is none; a table key into the table's header
  // section, inline table or dotted keys, or into a new table appended at
  // the end.
  void set(std::span<const std::string> path, std::string_view value);

  // Removes the key/value at the path with its line (or its entry of an
  // inline table). False when there is none.
  bool remove(std::span<const std::string> path);

  // Removes the header of the root table `key` when its section holds no
  // key (sub-tables with headers of their own keep it defined), or
  // `key = {}` written inline. False when neither is there.
  bool remove_empty_table(std::string_view key);

  // The value of the key/value at the path as written (from its first byte
  // to its last); none when no key/value defines the path.
  std::optional<std::string> value_text(std::span<const std::string> path) const;

  // Whether a removal since the editor was made took lines at the end of
  // the text.
  bool removed_at_end() const { return removed_at_end_; }

  // The end of a text after its last line that holds more than blanks: that
  // line's line end and the blank lines after it ("" when the last line has
  // no line end; the whole text after a byte-order mark when no line holds
  // anything).
  static std::string_view ending_of(std::string_view text);

  // Puts `ending` in place of the text's ending (see ending_of).
  void restore_ending(std::string_view ending);

 private:
  int find_key(std::span<const std::string> path) const;
  void remove_under(std::span<const std::string> prefix);
  void remove_statement(std::size_t index);
  void insert_root(const std::string& key, std::string_view value);
  void insert_into_table(const std::string& table, const std::string& key, std::string_view value);
  std::size_t section_end(std::size_t header) const;
  std::size_t blank_line_at(std::size_t pos) const;
  std::optional<std::size_t> blank_line_before(std::size_t pos) const;
  void remove_lines(std::size_t begin, std::size_t end);
  std::size_t attached_comments_start(std::size_t line_begin) const;
  void splice(std::size_t begin, std::size_t end, std::string_view replacement);
  std::string line_at_end(std::size_t pos) const;

  std::string text_;
  std::string eol_;
  std::size_t start_ = 0;  // past a byte-order mark
  bool removed_at_end_ = false;
  std::vector<TomlStatement> statements_;
};

}  // namespace velorin
