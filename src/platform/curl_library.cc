#include "platform/curl_library.h"

#include <mutex>
#include <optional>

#include "platform/shared_library.h"

namespace velorin {

namespace {

// The name the library is linked by, which stays while its interface does.
constexpr const char* kLibraryName = "libcurl.so.4";

struct Loaded {
  CurlLibrary functions{};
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
  CurlLibrary& f = loaded.functions;
  CURLcode (*global_init)(long) = nullptr;
  if (!take_function(handle, "curl_global_init", global_init) ||
      !take_function(handle, "curl_easy_init", f.easy_init) ||
      !take_function(handle, "curl_easy_setopt", f.easy_setopt) ||
      !take_function(handle, "curl_easy_perform", f.easy_perform) ||
      !take_function(handle, "curl_easy_getinfo", f.easy_getinfo) ||
      !take_function(handle, "curl_easy_cleanup", f.easy_cleanup) ||
      !take_function(handle, "curl_easy_strerror", f.easy_strerror) ||
      !take_function(handle, "curl_slist_append", f.slist_append) ||
      !take_function(handle, "curl_slist_free_all", f.slist_free_all)) {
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
