/*
 * Fills one table with libcrypto's digest functions, each looked up by its exported name, so that
 * callers reach the library through pointers; fill is the step crypto_library hands to
 * library_functions along with the library's name.
 */
#include "platform/crypto_library.h"

#include "platform/shared_library.h"

namespace velorin {

namespace {

std::optional<std::string> fill(void* library, CryptoLibrary& f) {
  // The chain stops at the first name not found and leaves the later fields unassigned, so a table
  // is usable only when no text comes back.
  if (!take_function(library, "EVP_MD_CTX_new", f.md_ctx_new) ||
      !take_function(library, "EVP_MD_CTX_free", f.md_ctx_free) ||
      !take_function(library, "EVP_MD_CTX_copy_ex", f.md_ctx_copy_ex) ||
      !take_function(library, "EVP_DigestInit_ex", f.digest_init_ex) ||
      !take_function(library, "EVP_DigestUpdate", f.digest_update) ||
      !take_function(library, "EVP_DigestFinal_ex", f.digest_final_ex) ||
      !take_function(library, "EVP_Digest", f.digest) ||
      !take_function(library, "EVP_sha256", f.sha256) ||
      !take_function(library, "EVP_sha1", f.sha1)) {
    return "libcrypto lacks a function the program calls";
  }
  return std::nullopt;
}

}  // namespace

Result<const CryptoLibrary*> crypto_library() {
  // The name the library is linked by, which stays while its interface does.
  return library_functions<CryptoLibrary>("libcrypto.so.3", fill);
}

}  // namespace velorin
