#include "base/toml11_forms.h"

#include <algorithm>

namespace velorin {
namespace {

bool toml11_digit(char c) {
  return c >= '0' && c <= '9';
}

bool toml11_hex(char c) {
  return toml11_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// One pass over the text. It tracks only what tells the forms apart:
// strings, comments, table headers and the arrays and inline tables a value
// opens. Text the reader would refuse is copied as it stands, so the reader
// still refuses it.
class Toml11Rewriter {
 public:
  explicit Toml11Rewriter(std::string_view text) : t_(text), n_(text.size()) {
    result_.marks.emplace_back(0, 0);
  }

  // Most texts hold none of the forms: the text is copied only from the
  // first change on.
  Toml11Rewrite run() {
    while (i_ < n_) step();
    if (result_.changed) {
      flush();
    } else {
      result_.text.clear();
    }
    return std::move(result_);
  }

 private:
  enum class Container : char { Array, InlineTable };

  bool in_inline_table() const { return !open_.empty() && open_.back() == Container::InlineTable; }
  bool in_value() const { return value_ || !open_.empty(); }

  // Takes the next `count` bytes as they stand (copied at the next flush).
  void copy(std::size_t count) { i_ += std::min(count, n_ - i_); }

  // Appends the bytes taken as they stand since the last flush.
  void flush() {
    if (result_.text.empty()) result_.text.reserve(n_);
    result_.text.append(t_.substr(flushed_, i_ - flushed_));
    flushed_ = i_;
  }

  // Puts `with` in place of the next `count` bytes.
  void replace(std::size_t count, std::string_view with) {
    flush();
    result_.text.append(with);
    i_ += count;
    flushed_ = i_;
    result_.changed = true;
    result_.marks.emplace_back(result_.text.size(), i_);
  }

  void insert(std::string_view with) {
    flush();
    result_.text.append(with);
    result_.changed = true;
    result_.marks.emplace_back(result_.text.size(), i_);
  }

  void step() {
    const char c = t_[i_];
    if (c == '"' || c == '\'') return string(c);
    if (c == '#') return comment();
    if (c == '\n' || c == '\r') {
      if (in_inline_table()) {
        // Line ends between the braces of an inline table, as 1.1 allows.
        replace(1, " ");
        return;
      }
      if (c == '\n' && open_.empty()) {
        value_ = false;
        header_ = false;
      }
      copy(1);
      return;
    }
    if (header_) {
      copy(1);
      return;
    }
    if (c == '=' && open_.empty() && !value_) {
      value_ = true;
      copy(1);
      return;
    }
    if (c == '[') {
      if (in_value()) {
        open_.push_back(Container::Array);
      } else {
        header_ = true;
      }
      copy(1);
      return;
    }
    if (c == '{' && in_value()) {
      open_.push_back(Container::InlineTable);
      copy(1);
      return;
    }
    if (c == ']' && !open_.empty() && open_.back() == Container::Array) {
      open_.pop_back();
      copy(1);
      return;
    }
    if (c == '}' && in_inline_table()) {
      drop_trailing_comma();
      open_.pop_back();
      copy(1);
      return;
    }
    if (toml11_digit(c) && in_value() && time_without_seconds()) {
      copy(5);
      insert(":00");
      return;
    }
    copy(1);
  }

  // A comma that ends an inline table's last entry, as 1.1 allows, becomes
  // a blank.
  void drop_trailing_comma() {
    flush();
    std::string& out = result_.text;
    std::size_t k = out.size();
    while (k > 0 && (out[k - 1] == ' ' || out[k - 1] == '\t')) --k;
    if (k == 0 || out[k - 1] != ',') return;
    // Only a comma after an entry: `{,}` stays refused.
    std::size_t j = k - 1;
    while (j > 0 && (out[j - 1] == ' ' || out[j - 1] == '\t')) --j;
    if (j == 0 || out[j - 1] == '{' || out[j - 1] == ',') return;
    out[k - 1] = ' ';
    result_.changed = true;
  }

  // HH:MM at i_, standing alone or after a date, and not followed by
  // seconds. An offset (+01:00) is never one: it follows a sign.
  bool time_without_seconds() const {
    if (i_ + 5 > n_) return false;
    if (!toml11_digit(t_[i_ + 1]) || t_[i_ + 2] != ':' || !toml11_digit(t_[i_ + 3]) ||
        !toml11_digit(t_[i_ + 4])) {
      return false;
    }
    if (i_ + 5 < n_ && (t_[i_ + 5] == ':' || toml11_digit(t_[i_ + 5]))) return false;
    if (i_ == 0) return true;
    const char before = t_[i_ - 1];
    return before == ' ' || before == '\t' || before == '=' || before == '[' || before == '{' ||
           before == ',' || before == 'T' || before == 't' || before == '\n';
  }

  void comment() {
    const bool blank_out = in_inline_table();
    if (blank_out) flush();
    while (i_ < n_ && t_[i_] != '\n' && t_[i_] != '\r') {
      if (blank_out) {
        // The same number of bytes, so offsets keep in step.
        result_.text += ' ';
        ++i_;
        flushed_ = i_;
        result_.changed = true;
      } else {
        copy(1);
      }
    }
  }

  void escape() {
    if (i_ + 1 >= n_) return copy(1);
    const char e = t_[i_ + 1];
    if (e == 'e') return replace(2, "\\u001B");
    if (e == 'x' && i_ + 3 < n_ && toml11_hex(t_[i_ + 2]) && toml11_hex(t_[i_ + 3])) {
      const char with[] = {'\\', 'u', '0', '0', t_[i_ + 2], t_[i_ + 3]};
      return replace(4, std::string_view(with, sizeof with));
    }
    copy(2);
  }

  void string(char quote) {
    const bool basic = quote == '"';
    if (t_.substr(i_, 3) == std::string_view(quote == '"' ? "\"\"\"" : "'''")) {
      copy(3);
      while (i_ < n_) {
        if (basic && t_[i_] == '\\') {
          escape();
          continue;
        }
        if (t_[i_] == quote) {
          std::size_t run = 0;
          while (i_ + run < n_ && t_[i_ + run] == quote) ++run;
          copy(run);
          if (run >= 3) return;
          continue;
        }
        copy(1);
      }
      return;
    }
    copy(1);
    while (i_ < n_ && t_[i_] != quote && t_[i_] != '\n') {
      if (basic && t_[i_] == '\\') {
        escape();
      } else {
        copy(1);
      }
    }
    if (i_ < n_ && t_[i_] == quote) copy(1);
  }

  std::string_view t_;
  std::size_t n_;
  std::size_t i_ = 0;
  std::size_t flushed_ = 0;  // input up to here is in the output
  std::vector<Container> open_;
  bool value_ = false;   // after a top-level key's "=", up to its line end
  bool header_ = false;  // inside a [table] or [[array]] header line
  Toml11Rewrite result_;
};

}  // namespace

std::size_t Toml11Rewrite::original_offset(std::size_t offset) const {
  auto after =
      std::upper_bound(marks.begin(), marks.end(), offset,
                       [](std::size_t value, const std::pair<std::size_t, std::size_t>& mark) {
                         return value < mark.first;
                       });
  if (after == marks.begin()) return offset;
  const auto& mark = *std::prev(after);
  return mark.second + (offset - mark.first);
}

Toml11Rewrite rewrite_toml11_forms(std::string_view text) {
  return Toml11Rewriter(text).run();
}

}  // namespace velorin
