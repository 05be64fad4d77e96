/*
 * Checks signature verification against signatures made by the real minisign tool through
 * ReleaseKey. Each test creates fresh keys, reads the public key back with read_minisign_key, then
 * verifies data in memory or through a file descriptor. Refusals are compared by their exact error
 * text where one is given, so a changed message breaks these tests.
 */
#include "self_update/minisign.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <utility>

#include "base/unique_fd.h"
#include "self_update/release_fixture.h"
#include "support/temp_dir.h"

namespace velorin {
namespace {

using testing::ReleaseKey;

// The last argument of sign picks the form: true signs a hash of the data, false passes -l for the
// legacy form.
TEST(MinisignVerify, AcceptsBothSignatureFormsOfTheKey) {
  ReleaseKey release;
  const auto key = read_minisign_key(release.public_key());
  ASSERT_TRUE(key) << key.error();
  const std::string data = "archive bytes\n";
  EXPECT_TRUE(verify_minisign(*key, data, release.sign(data, "c", true)));
  EXPECT_TRUE(verify_minisign(*key, data, release.sign(data, "c", false)));
}

// A file is read in pieces of 64 KiB: bytes past the first piece and a
// change in the last one count in both forms.
TEST(MinisignVerify, ChecksAFileReadInPieces) {
  ReleaseKey release;
  const auto key = read_minisign_key(release.public_key());
  ASSERT_TRUE(key) << key.error();
  testing::TempDir dir;
  // 200000 bytes make three full pieces of 65536 and a last one of 3392, so both whole and partial
  // reads occur.
  std::string data(200000, 'a');
  // The pattern repeats every 182 bytes, which does not divide 65536, so the pieces differ from
  // each other and a repeated or swapped one would show.
  for (std::size_t i = 0; i < data.size(); i += 7) data[i] = static_cast<char>('a' + i % 26);
  for (const bool prehashed : {true, false}) {
    SCOPED_TRACE(prehashed ? "hashed" : "legacy");
    const std::string signature = release.sign(data, "c", prehashed);
    std::string changed = data;
    // Flips one bit of byte 199999, in the short last piece; the length stays the same.
    changed.back() ^= 1;
    for (const auto& [bytes, good] : {std::pair{data, true}, std::pair{changed, false}}) {
      testing::write_file(dir / "archive", bytes);
      // Opened anew for each case, so reading starts at offset 0.
      velorin::unique_fd fd(::open((dir / "archive").c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_TRUE(fd.valid());
      const auto verified = verify_minisign_file(*key, fd.get(), signature);
      EXPECT_EQ(verified.ok(), good);
      if (!good && !verified.ok()) {
        EXPECT_EQ(verified.error(), "the signature does not match the file");
      }
    }
  }
}

TEST(MinisignVerify, RefusesWhatTheKeyDidNotSign) {
  ReleaseKey release;
  ReleaseKey other;
  const auto key = read_minisign_key(release.public_key());
  ASSERT_TRUE(key);
  const std::string data(70000, 'x');
  const std::string good = release.sign(data);

  // The trusted comment is the third line of the signature file.
  auto file = *base64_decode(good);
  const auto comment = file.find("trusted comment: velorin release");
  ASSERT_NE(comment, std::string::npos);
  // Both texts are 32 characters long, so the rest of the file keeps its place. The signature over
  // the data is untouched, which leaves the comment as the only mismatch.
  file.replace(comment, 32, "trusted comment: velorin relea5e");
  const std::string altered_comment = base64_encode(file);

  std::string changed = data;
  changed[12345] = 'y';

  struct Case {
    const char* name;
    std::string data;
    std::string signature;
    const char* error;
  } cases[] = {
      {"other key", data, other.sign(data), "the signature was made with a different key"},
      {"one byte changed", changed, good, "the signature does not match the file"},
      {"legacy form, byte changed", changed, release.sign(data, "c", false),
       "the signature does not match the file"},
      {"trusted comment altered", data, altered_comment,
       "the trusted comment of the signature does not match"},
      {"not a signature", data, base64_encode("hello"),
       "the signature is not a minisign signature file"},
      {"not base64", data, "@@@@", nullptr},
  };
  for (const auto& c : cases) {
    const auto verified = verify_minisign(*key, c.data, c.signature);
    ASSERT_FALSE(verified) << c.name;
    // A null error means that only the refusal counts, not its wording.
    if (c.error) {
      EXPECT_EQ(verified.error(), c.error) << c.name;
    }
  }
}

TEST(MinisignKey, RefusesWhatIsNotAPublicKeyFile) {
  // The last entry has the two-line shape of a key file, but its key line decodes to just two
  // bytes.
  for (const std::string& bad :
       {std::string(""), std::string("not base64!"), base64_encode("one line\n"),
        base64_encode("untrusted comment: x\nRWQ=\n")}) {
    EXPECT_FALSE(read_minisign_key(bad)) << bad;
  }
}

}  // namespace
}  // namespace velorin
