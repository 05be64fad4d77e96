/*
 * Turns bytes into padded Base64 text and back, three bytes against four symbols at a time. Both
 * directions work from one alphabet string: the encoder indexes it, and the decoder uses a reverse
 * table derived from it at compile time, so the two cannot disagree. Decoding returns at the first
 * fault with its offset in the text, and drops the bytes gathered so far.
 */
#include "base/base64.h"

#include <array>
#include <cstdint>
#include <cstdio>

namespace velorin {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> make_values() {
  std::array<std::int8_t, 256> values{};
  // Minus one marks a byte outside the alphabet, "=" included, which is why the entries are
  // signed.
  for (auto& v : values) v = -1;
  for (int i = 0; i < 64; ++i)
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return values;
}
constexpr std::array<std::int8_t, 256> kValues = make_values();

std::string byte_fault(unsigned char byte, std::size_t offset) {
  char text[64];
  std::snprintf(text, sizeof text, "invalid byte 0x%02X at offset %zu", byte, offset);
  return text;
}

}  // namespace

void base64_encode_to(std::string_view bytes, std::string& out) {
  const std::size_t start = out.size();
  // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 symbols. The write pointer is
  // taken after this, since resizing may move the buffer.
  out.resize(start + (bytes.size() + 2) / 3 * 4);
  char* to = out.data() + start;
  const auto* from = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t left = bytes.size();
  for (; left >= 3; left -= 3, from += 3) {
    const std::uint32_t group = (from[0] << 16) | (from[1] << 8) | from[2];
    *to++ = kAlphabet[group >> 18];
    *to++ = kAlphabet[(group >> 12) & 63];
    *to++ = kAlphabet[(group >> 6) & 63];
    *to++ = kAlphabet[group & 63];
  }
  if (left > 0) {
    // The missing low bytes count as zero: "M" (0x4D) becomes "TQ==".
    const std::uint32_t group = (from[0] << 16) | (left == 2 ? from[1] << 8 : 0);
    *to++ = kAlphabet[group >> 18];
    *to++ = kAlphabet[(group >> 12) & 63];
    *to++ = left == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    *to++ = '=';
  }
}

std::string base64_encode(std::string_view bytes) {
  std::string out;
  base64_encode_to(bytes, out);
  return out;
}

Result<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) {
    return Err{"invalid length " + std::to_string(text.size()) + " (not a multiple of 4)"};
  }
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t at = 0; at < text.size(); at += 4) {
    const bool last = at + 4 == text.size();
    int padding = 0;
    std::uint32_t group = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const auto byte = static_cast<unsigned char>(text[at + i]);
      if (byte == '=' && last && i >= 2) {
        // Padding fills the group to its end: "x=" ends it, "=x" does not.
        if (i == 2 && text[at + 3] != '=') return Err{byte_fault(byte, at + i)};
        ++padding;
        group <<= 6;
        continue;
      }
      const std::int8_t value = kValues[byte];
      // An "=" in an earlier group, or in the first two places of the last one, also ends here.
      if (value < 0 || padding > 0) return Err{byte_fault(byte, at + i)};
      group = (group << 6) | static_cast<std::uint32_t>(value);
    }
    // Bits under the padding must be zero, else two texts would give the
    // same bytes.
    if ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0)) {
      // "TR==" gives 0x4D1000, whose low 16 bits are not zero; the offset reported is 1, that of
      // the "R".
      return Err{"invalid last symbol at offset " + std::to_string(at + 3 - padding) +
                 " (non-zero trailing bits)"};
    }
    out += static_cast<char>(group >> 16);
    if (padding < 2) out += static_cast<char>((group >> 8) & 0xFF);
    if (padding < 1) out += static_cast<char>(group & 0xFF);
  }
  return out;
}

}  // namespace velorin
