#pragma once

// libcurl, loaded on the program's first HTTP request rather than with the
// program: with it come the TLS libraries of every protocol it speaks, whose
// set-up costs a few megabytes in a window that may never make a request.

#include <curl/curl.h>

#include <string>

#include "base/result.h"

namespace velorin {

// The libcurl functions the program calls.
struct CurlLibrary {
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_perform)(CURL*);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  void (*easy_cleanup)(CURL*);
  const char* (*easy_strerror)(CURLcode);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
};

// libcurl, loaded and globally set up on the first call, from any thread;
// every later call returns the same functions, or the same error text when
// the library could not be loaded.
Result<const CurlLibrary*> curl_library();

}  // namespace velorin
