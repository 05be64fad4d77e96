#pragma once

// Verification of detached signatures in the format of the minisign tool,
// with which releases are signed. The public key and the signature travel
// as the Base64 text of their whole files (the key file's two lines, the
// signature file's four lines).

#include <array>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velorin {

struct MinisignKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> public_key{};
};

// Reads the Base64 text of a public key file. The error is English.
Result<MinisignKey> read_minisign_key(std::string_view key_file_base64);

// Checks `data` against the Base64 text of a signature file: the signature
// must come from `key` (its key id and its Ed25519 signature, over the data
// itself for the "Ed" form or over its BLAKE2b-512 hash for the "ED" form),
// and the global signature must cover the signature and the trusted
// comment, so that the comment cannot be changed either. The error is
// English and names what did not match.
Status<std::string> verify_minisign(const MinisignKey& key, std::string_view data,
                                    std::string_view signature_file_base64);

// The same check of the file open at `fd`, read from its start. The hashed
// form reads it in pieces, never whole; the legacy form signs the bytes
// themselves and so holds them whole.
Status<std::string> verify_minisign_file(const MinisignKey& key, int fd,
                                         std::string_view signature_file_base64);

}  // namespace velorin
