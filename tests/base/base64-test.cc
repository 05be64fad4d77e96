/*
 * Checks Base64 encoding and decoding with the standard alphabet and required padding. Known pairs
 * are tested in both directions, then every byte value in a round trip. Decoding is strict: a text
 * is refused with the offset of the fault unless it is exactly what the encoder would write.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace velorin {
namespace {

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "+/+/"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(base64_encode(bytes), text) << bytes;
    auto decoded = base64_decode(text);
    ASSERT_TRUE(decoded.ok()) << text << ": " << decoded.error();
    EXPECT_EQ(*decoded, bytes) << text;
  }
}

TEST(Base64, EveryByteValueRoundTrips) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  // Dropping 0, 1 or 2 bytes gives lengths 256, 255 and 254, which leave 1, 0 and 2 bytes after
  // the last full group of three, so all forms of padding occur.
  for (std::size_t cut = 0; cut < 3; ++cut) {
    const std::string part = bytes.substr(cut);
    auto decoded = base64_decode(base64_encode(part));
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(*decoded, part);
  }
}

TEST(Base64, RefusesEveryNonCanonicalText) {
  // The length is checked before the bytes, so "Zg=" reports its length. In "Zh==" the symbol h is
  // 33, binary 100001; one byte needs just its top two bits, and the other four must be zero.
  const std::pair<std::string, std::string> cases[] = {
      {"abc", "invalid length 3 (not a multiple of 4)"},
      {"Zg=", "invalid length 3 (not a multiple of 4)"},
      {"Zm-v", "invalid byte 0x2D at offset 2"},  // URL-safe alphabet
      {"Zm_v", "invalid byte 0x5F at offset 2"},
      {"Zm9 ", "invalid byte 0x20 at offset 3"},
      {"Zg==Zg==", "invalid byte 0x3D at offset 2"},  // padding inside the text
      {"Z===", "invalid byte 0x3D at offset 1"},
      {"=Zg=", "invalid byte 0x3D at offset 0"},
      {"Zg=a", "invalid byte 0x3D at offset 2"},
      {"Zh==", "invalid last symbol at offset 1 (non-zero trailing bits)"},
      {"Zm9=", "invalid last symbol at offset 2 (non-zero trailing bits)"},
  };
  for (const auto& [text, message] : cases) {
    auto decoded = base64_decode(text);
    ASSERT_FALSE(decoded.ok()) << text;
    EXPECT_EQ(decoded.error(), message) << text;
  }
}

}  // namespace
}  // namespace velorin
