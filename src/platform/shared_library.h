#pragma once

// A system library the program opens only when it first needs it, by the
// name it is linked by, and never closes: what it handed out may be in use
// on other threads until the program ends.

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

}  // namespace velorin
