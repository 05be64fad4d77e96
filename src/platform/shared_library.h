#pragma once

// A system library the program opens only when it first needs it, by the
// name it is linked by, and never closes: what it handed out may be in use
// on other threads until the program ends.

#include <mutex>
#include <optional>
#include <string>

#include "base/result.h"

namespace velorin {

// Opens `name` with its symbols kept to itself; the loader's error text when
// it cannot.
Result<void*> open_shared_library(const char* name);

// The address of `name` in `library`, or null.
void* find_library_symbol(void* library, const char* name);

// Sets `slot` to the library's function `name`; false when it has none.
template <typename Function>
bool take_function(void* library, const char* name, Function& slot) {
  slot = reinterpret_cast<Function>(find_library_symbol(library, name));
  return slot != nullptr;
}

// The table of library `name`'s functions, made on the first call from any
// thread: the library is opened and `fill` takes the functions from it (and
// does any set-up), returning an error text when it cannot. Every later call
// returns the same table, or the same error text.
template <typename Functions>
Result<const Functions*> library_functions(
    const char* name, std::optional<std::string> (*fill)(void* library, Functions& functions)) {
  static std::once_flag once;
  static Functions functions{};
  static std::optional<std::string> error;
  std::call_once(once, [&] {
    auto opened = open_shared_library(name);
    error = opened.ok() ? fill(opened.value(), functions) : opened.error();
  });
  if (error) return Err{*error};
  return &functions;
}

}  // namespace velorin
