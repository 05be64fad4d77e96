#include "platform/curl_library.h"

#include <dlfcn.h>

#include <mutex>
#include <optional>

namespace velorin {

namespace {

// The name the library is linked by, which stays while its interface does.
constexpr const char* kLibraryName = "libcurl.so.4";

struct Loaded {
  CurlLibrary functions{};
  std::optional<std::string> error;
};

// One symbol of the library into `slot`; false when it is missing.
template <typename Function>
bool take(void* handle, const char* name, Function& slot) {
  slot = reinterpret_cast<Function>(::dlsym(handle, name));
  return slot != nullptr;
}

Loaded load() {
  Loaded loaded;
  // Never unloaded: handles may live on other threads until the program ends.
  void* handle = ::dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    loaded.error = std::string("cannot load ") + kLibraryName + ": " + (why ? why : "not found");
    return loaded;
  }
  CurlLibrary& f = loaded.functions;
  CURLcode (*global_init)(long) = nullptr;
  if (!take(handle, "curl_global_init", global_init) ||
      !take(handle, "curl_easy_init", f.easy_init) ||
      !take(handle, "curl_easy_setopt", f.easy_setopt) ||
      !take(handle, "curl_easy_perform", f.easy_perform) ||
      !take(handle, "curl_easy_getinfo", f.easy_getinfo) ||
      !take(handle, "curl_easy_cleanup", f.easy_cleanup) ||
      !take(handle, "curl_easy_strerror", f.easy_strerror) ||
      !take(handle, "curl_slist_append", f.slist_append) ||
      !take(handle, "curl_slist_free_all", f.slist_free_all)) {
    loaded.error = std::string(kLibraryName) + " lacks a function the program calls";
    return loaded;
  }
  // libcurl's global set-up is not safe to race with the first handles of
  // several threads, so it happens once, before any of them.
  if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    loaded.error = std::string("cannot set up ") + kLibraryName;
  }
  return loaded;
}

}  // namespace

Result<const CurlLibrary*> curl_library() {
  static std::once_flag once;
  static Loaded loaded;
  std::call_once(once, [] { loaded = load(); });
  if (loaded.error) return Err{*loaded.error};
  return &loaded.functions;
}

}  // namespace velorin
