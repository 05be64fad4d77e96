#include "platform/curl_library.h"

#include "platform/shared_library.h"

namespace velorin {

namespace {

std::optional<std::string> fill(void* library, CurlLibrary& f) {
  CURLcode (*global_init)(long) = nullptr;
  if (!take_function(library, "curl_global_init", global_init) ||
      !take_function(library, "curl_easy_init", f.easy_init) ||
      !take_function(library, "curl_easy_setopt", f.easy_setopt) ||
      !take_function(library, "curl_easy_perform", f.easy_perform) ||
      !take_function(library, "curl_easy_getinfo", f.easy_getinfo) ||
      !take_function(library, "curl_easy_cleanup", f.easy_cleanup) ||
      !take_function(library, "curl_easy_strerror", f.easy_strerror) ||
      !take_function(library, "curl_slist_append", f.slist_append) ||
      !take_function(library, "curl_slist_free_all", f.slist_free_all)) {
    return "libcurl lacks a function the program calls";
  }
  // libcurl's global set-up is not safe to race with the first handles of
  // several threads, so it happens once, before any of them.
  if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return "cannot set up libcurl";
  return std::nullopt;
}

}  // namespace

Result<const CurlLibrary*> curl_library() {
  // The name the library is linked by, which stays while its interface does.
  return library_functions<CurlLibrary>("libcurl.so.4", fill);
}

}  // namespace velorin
