/*
 * Decodes a Base64-wrapped minisign public key and checks detached signatures against it. A buffer
 * and an open file go through the same checks in verify_fed, which pulls the signed bytes from a
 * callback instead of knowing their source. It first parses the signature file and compares key
 * ids, then verifies the signature over the content, and last the global signature over the
 * trusted comment. The first step that fails ends the check with its own error text.
 */
#include "self_update/minisign.h"

#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

#include "base/base64.h"
#include "base/os_error.h"
#include "base/text.h"

namespace velorin {
namespace {

// The trailing space is part of the prefix: the global signature covers the comment text after it,
// so a shorter cut would make the last check fail.
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// sodium_init returns 1 when the library is already initialised, so only a negative result is a
// failure. The local static runs it once, even if threads arrive together.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The lines of a small text file, without their line ends ("\n" or "\r\n");
// a file cut right after its last line's CR reads as if its LF were there.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines = text_lines(text);
  if (!lines.empty() && lines.back().ends_with('\r')) lines.back().remove_suffix(1);
  return lines;
}

}  // namespace

Result<MinisignKey> read_minisign_key(std::string_view key_file_base64) {
  auto file = base64_decode(key_file_base64);
  if (!file) return Err{"the update public key is not valid Base64: " + file.error()};
  const auto lines = lines_of(*file);
  if (lines.size() < 2 || !lines[0].starts_with("untrusted comment:")) {
    return Err{std::string("the update public key is not a minisign public key file")};
  }
  auto raw = base64_decode(lines[1]);
  // The 42 bytes are 2 of algorithm, 8 of key id and 32 of key. Checking the size first keeps both
  // copies below inside the buffer: 2 + 8 = 10, 10 + 32 = 42.
  if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0) {
    return Err{std::string("the update public key is not a minisign Ed25519 key")};
  }
  MinisignKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.public_key.data(), raw->data() + 10, 32);
  return key;
}

namespace {

// Hands the signed bytes, in order and in pieces, to `take`; the error when
// they cannot be read.
using Feed = std::function<Status<std::string>(const std::function<void(std::string_view)>& take)>;

Status<std::string> verify_fed(const MinisignKey& key, const Feed& feed,
                               std::string_view signature_file_base64) {
  if (!sodium_ready()) return Err{std::string("the signature library could not start")};
  auto file = base64_decode(signature_file_base64);
  if (!file) return Err{"the signature is not valid Base64: " + file.error()};
  // These are views into the decoded text, so `file` has to outlive them.
  const auto lines = lines_of(*file);
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") ||
      !lines[2].starts_with(kTrustedPrefix)) {
    return Err{std::string("the signature is not a minisign signature file")};
  }
  auto sig = base64_decode(lines[1]);
  // 74 bytes: 2 of algorithm, 8 of key id, 64 of signature.
  if (!sig || sig->size() != 74) return Err{std::string("the signature line is malformed")};
  const bool prehashed = sig->compare(0, 2, "ED") == 0;
  if (!prehashed && sig->compare(0, 2, "Ed") != 0) {
    return Err{std::string("the signature uses an unknown algorithm")};
  }
  // Equal ids prove nothing by themselves; they give a clearer error than the failed signature
  // check a wrong key would cause.
  if (std::memcmp(sig->data() + 2, key.key_id.data(), 8) != 0) {
    return Err{std::string("the signature was made with a different key")};
  }
  const auto* signature = reinterpret_cast<const unsigned char*>(sig->data() + 10);

  int verified;
  if (prehashed) {
    // The hashed form reads the bytes once, piece by piece.
    crypto_generichash_state state;
    // A null key of length 0 selects the unkeyed hash. The output length given here must be the
    // one passed to the final call.
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    auto fed = feed([&](std::string_view piece) {
      crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(piece.data()),
                                piece.size());
    });
    // After a failed read the state covers only part of the data, so the read error is returned in
    // place of a misleading mismatch.
    if (!fed) return fed;
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&state, hash, sizeof hash);
    verified = crypto_sign_verify_detached(signature, hash, sizeof hash, key.public_key.data());
  } else {
    // The legacy form signs the bytes themselves, which must then be whole.
    std::string data;
    auto fed = feed([&](std::string_view piece) { data.append(piece); });
    if (!fed) return fed;
    verified =
        crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(data.data()),
                                    data.size(), key.public_key.data());
  }
  if (verified != 0) return Err{std::string("the signature does not match the file")};

  auto global = base64_decode(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES) {
    return Err{std::string("the global signature line is malformed")};
  }
  const auto comment = lines[2].substr(kTrustedPrefix.size());
  // The global signature covers the 64 raw signature bytes, without algorithm and key id, followed
  // directly by the comment: a 20-byte comment makes 84 signed bytes.
  std::string signed_part(sig->data() + 10, 64);
  signed_part.append(comment);
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_part.data()),
                                  signed_part.size(), key.public_key.data()) != 0) {
    return Err{std::string("the trusted comment of the signature does not match")};
  }
  return {};
}

}  // namespace

Status<std::string> verify_minisign(const MinisignKey& key, std::string_view data,
                                    std::string_view signature_file_base64) {
  return verify_fed(
      key,
      [data](const std::function<void(std::string_view)>& take) -> Status<std::string> {
        take(data);
        return {};
      },
      signature_file_base64);
}

Status<std::string> verify_minisign_file(const MinisignKey& key, int fd,
                                         std::string_view signature_file_base64) {
  return verify_fed(
      key,
      [fd](const std::function<void(std::string_view)>& take) -> Status<std::string> {
        std::vector<char> buffer(1 << 16);
        // pread takes its own offset, so the check starts at byte 0 wherever the descriptor stands
        // and leaves that position unmoved.
        off_t at = 0;
        while (true) {
          const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
          if (n < 0 && errno == EINTR) continue;
          if (n < 0) return Err{"cannot read the download: " + os_error_text(errno)};
          if (n == 0) return {};
          take(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
          // Advances by what was really read, since a read may be short. A 100000-byte file can
          // arrive as 65536 and 34464 bytes, then 0 ends the loop.
          at += n;
        }
      },
      signature_file_base64);
}

}  // namespace velorin
