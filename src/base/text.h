#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velorin {

// Valid UTF-8 from any bytes: each maximal invalid subsequence becomes one
// U+FFFD.
std::string lossy_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);
// Length of the valid UTF-8 sequence starting at `bytes[i]`, or 0 when none
// starts there.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t i);
// How many bytes at the end of `bytes` begin a UTF-8 character that they
// do not finish (0 to 3): where a text must be cut in pieces, the cut goes
// before them, so that no character is split.
std::size_t utf8_unfinished_tail(std::string_view bytes);

// Appends a code point as UTF-8, four bytes at the most. Surrogates and
// values past U+10FFFF are not refused: each caller's syntax decides what it
// accepts.
void append_utf8(std::string& out, std::uint32_t cp);

// The full Unicode lower-case mapping of a text, the same in every locale
// (a capital I is always "i"); invalid UTF-8 is made valid first, so any
// bytes may come in.
std::string lower_unicode(std::string_view text);

// The lines of a text: cut at each LF; the LF and a CR directly before it
// are not part of the line (a lone CR elsewhere stays). A final LF adds no
// empty line and an empty text has none. The views point into `text`.
std::vector<std::string_view> text_lines(std::string_view text);

// Trims the Unicode White_Space characters from both ends.
std::string_view trim_unicode(std::string_view text);

// Bytes as lower-case hexadecimal digits, two a byte (a digest's text).
std::string lower_hex(const unsigned char* bytes, std::size_t count);

// How a time is written as RFC 3339.
struct Rfc3339Form {
  // How far east of UTC the clock the time is shown in runs; the offset is
  // written in whole minutes.
  std::chrono::seconds offset{0};
  // UTC as "Z" rather than "+00:00".
  bool utc_as_z = true;
  // As many fractional digits as the value needs (none, 3, 6 or 9) rather
  // than whole seconds.
  bool fraction = false;
};

// The one writer of RFC 3339 time text, "2025-03-01T08:30:00Z" by default.
std::string rfc3339_text(std::chrono::system_clock::time_point t, const Rfc3339Form& form = {});

// "2025-03-01T08:30:00Z": UTC, whole seconds.
std::string rfc3339_utc(std::chrono::system_clock::time_point t);
std::string rfc3339_now();
// Parses a full RFC 3339 date and time (fractions, "Z" or an offset).
std::optional<std::chrono::system_clock::time_point> parse_rfc3339(std::string_view text);

}  // namespace velorin
