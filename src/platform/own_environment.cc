#include "platform/own_environment.h"

#include <cstdlib>
#include <mutex>

namespace velorin {

namespace {

std::mutex names_mutex;

// Never destroyed: a thread still starting a child when the process exits
// reads it.
std::vector<std::string>& names() {
  static auto& set = *new std::vector<std::string>;
  return set;
}

}  // namespace

void set_own_environment_variable(const char* name, const char* value) {
  if (std::getenv(name) != nullptr) return;
  if (::setenv(name, value, 0) != 0) return;
  std::lock_guard lock(names_mutex);
  names().emplace_back(name);
}

std::vector<std::string> own_environment_variables() {
  std::lock_guard lock(names_mutex);
  return names();
}

}  // namespace velorin
