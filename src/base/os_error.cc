#include "base/os_error.h"

#include <cstring>

namespace velorin {

std::string os_error_text(int code) {
  char buf[256];
  // The GNU strerror_r returns the text, which may or may not be `buf`.
  const char* text = strerror_r(code, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(code) + ")";
}

std::string OsError::message() const {
  return os_error_text(code);
}

}  // namespace velorin
