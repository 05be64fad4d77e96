/*
 * Wraps dlopen and dlsym; with RTLD_NOW, a library whose symbols cannot be resolved fails to open
 * rather than failing at a later call.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace velorin {

Result<void*> open_shared_library(const char* name) {
  void* handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    return Err{std::string("cannot load ") + name + ": " + (why ? why : "not found")};
  }
  return handle;
}

void* find_library_symbol(void* library, const char* name) {
  return ::dlsym(library, name);
}

}  // namespace velorin
