#include "self_update/minisign.h"

#include <sodium.h>

#include <cstring>
#include <vector>

#include "base/base64.h"
#include "base/text.h"

namespace velorin {
namespace {

constexpr std::string_view kTrustedPrefix = "trusted comment: ";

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
  if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0) {
    return Err{std::string("the update public key is not a minisign Ed25519 key")};
  }
  MinisignKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.public_key.data(), raw->data() + 10, 32);
  return key;
}

Status<std::string> verify_minisign(const MinisignKey& key, std::string_view data,
                                    std::string_view signature_file_base64) {
  if (!sodium_ready()) return Err{std::string("the signature library could not start")};
  auto file = base64_decode(signature_file_base64);
  if (!file) return Err{"the signature is not valid Base64: " + file.error()};
  const auto lines = lines_of(*file);
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") ||
      !lines[2].starts_with(kTrustedPrefix)) {
    return Err{std::string("the signature is not a minisign signature file")};
  }
  auto sig = base64_decode(lines[1]);
  if (!sig || sig->size() != 74) return Err{std::string("the signature line is malformed")};
  const bool prehashed = sig->compare(0, 2, "ED") == 0;
  if (!prehashed && sig->compare(0, 2, "Ed") != 0) {
    return Err{std::string("the signature uses an unknown algorithm")};
  }
  if (std::memcmp(sig->data() + 2, key.key_id.data(), 8) != 0) {
    return Err{std::string("the signature was made with a different key")};
  }
  const auto* signature = reinterpret_cast<const unsigned char*>(sig->data() + 10);

  int verified;
  if (prehashed) {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()),
                       data.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(signature, hash, sizeof hash, key.public_key.data());
  } else {
    verified = crypto_sign_verify_detached(
        signature, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
        key.public_key.data());
  }
  if (verified != 0) return Err{std::string("the signature does not match the file")};

  auto global = base64_decode(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES) {
    return Err{std::string("the global signature line is malformed")};
  }
  const auto comment = lines[2].substr(kTrustedPrefix.size());
  std::string signed_part(sig->data() + 10, 64);
  signed_part.append(comment);
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_part.data()),
                                  signed_part.size(), key.public_key.data()) != 0) {
    return Err{std::string("the trusted comment of the signature does not match")};
  }
  return {};
}

}  // namespace velorin
