#include "platform/crypto_library.h"

#include <mutex>
#include <optional>

#include "platform/shared_library.h"

namespace velorin {

namespace {

// The name the library is linked by, which stays while its interface does.
constexpr const char* kLibraryName = "libcrypto.so.3";

struct Loaded {
  CryptoLibrary functions{};
  std::optional<std::string> error;
};

Loaded load() {
  Loaded loaded;
  auto opened = open_shared_library(kLibraryName);
  if (!opened.ok()) {
    loaded.error = opened.error();
    return loaded;
  }
  void* handle = opened.value();
  CryptoLibrary& f = loaded.functions;
  if (!take_function(handle, "EVP_MD_CTX_new", f.md_ctx_new) ||
      !take_function(handle, "EVP_MD_CTX_free", f.md_ctx_free) ||
      !take_function(handle, "EVP_MD_CTX_copy_ex", f.md_ctx_copy_ex) ||
      !take_function(handle, "EVP_DigestInit_ex", f.digest_init_ex) ||
      !take_function(handle, "EVP_DigestUpdate", f.digest_update) ||
      !take_function(handle, "EVP_DigestFinal_ex", f.digest_final_ex) ||
      !take_function(handle, "EVP_Digest", f.digest) || !take_function(handle, "EVP_sha256", f.sha256)) {
    loaded.error = std::string(kLibraryName) + " lacks a function the program calls";
  }
  return loaded;
}

}  // namespace

Result<const CryptoLibrary*> crypto_library() {
  static std::once_flag once;
  static Loaded loaded;
  std::call_once(once, [] { loaded = load(); });
  if (loaded.error) return Err{*loaded.error};
  return &loaded.functions;
}

}  // namespace velorin
