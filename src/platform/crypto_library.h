#pragma once

// OpenSSL's digests, loaded on the program's first hash rather than with the
// program: a start that hashes nothing (the window's, most often) never maps
// the library, and the other libraries' symbol look-ups never pass through
// its tables.

#include <openssl/evp.h>

#include <memory>
#include <string>

#include "base/result.h"

namespace velorin {

// The libcrypto functions the program calls.
struct CryptoLibrary {
  EVP_MD_CTX* (*md_ctx_new)();
  void (*md_ctx_free)(EVP_MD_CTX*);
  int (*md_ctx_copy_ex)(EVP_MD_CTX*, const EVP_MD_CTX*);
  int (*digest_init_ex)(EVP_MD_CTX*, const EVP_MD*, ENGINE*);
  int (*digest_update)(EVP_MD_CTX*, const void*, size_t);
  int (*digest_final_ex)(EVP_MD_CTX*, unsigned char*, unsigned int*);
  int (*digest)(const void*, size_t, unsigned char*, unsigned int*, const EVP_MD*, ENGINE*);
  const EVP_MD* (*sha256)();
  // Git's object names in repositories of the older format.
  const EVP_MD* (*sha1)();
};

// libcrypto, loaded on the first call, from any thread; every later call
// returns the same functions, or the same error text when the library could
// not be loaded.
Result<const CryptoLibrary*> crypto_library();

// A digest state, freed through the library that made it.
struct DigestContextFree {
  const CryptoLibrary* crypto;
  void operator()(EVP_MD_CTX* ctx) const { crypto->md_ctx_free(ctx); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

// A new digest state of `crypto`'s; empty when the library could not make one.
inline DigestContext new_digest_context(const CryptoLibrary* crypto) {
  return DigestContext(crypto->md_ctx_new(), DigestContextFree{crypto});
}

}  // namespace velorin
