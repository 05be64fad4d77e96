#pragma once

#include <cerrno>
#include <string>

namespace velorin {

// An operating-system error. Its text is the system's description followed
// by the number: "Is a directory (os error 21)".
struct OsError {
  int code = 0;
  std::string message() const;
  static OsError last() { return OsError{errno}; }
};

// The text of an error number, in the form above.
std::string os_error_text(int code);

}  // namespace velorin
