#include "platform/own_environment.h"

#include <cstdlib>
#include <map>
#include <mutex>

namespace velorin {

namespace {

std::mutex names_mutex;

// Each name this process set, with the value the user had given it. Never
// destroyed: a thread still starting a child when the process exits reads
// it.
std::map<std::string, std::optional<std::string>>& names() {
  static auto& set = *new std::map<std::string, std::optional<std::string>>;
  return set;
}

void remember(const char* name, std::optional<std::string> user_value) {
  std::lock_guard lock(names_mutex);
  // A second setting keeps the user's value of the first.
  names().try_emplace(name, std::move(user_value));
}

}  // namespace

void set_own_environment_variable(const char* name, const char* value) {
  if (std::getenv(name) != nullptr) return;
  if (::setenv(name, value, 0) != 0) return;
  remember(name, std::nullopt);
}

void replace_own_environment_variable(const char* name, const char* value) {
  std::optional<std::string> user_value;
  if (const char* given = std::getenv(name)) user_value = given;
  if (::setenv(name, value, 1) != 0) return;
  remember(name, std::move(user_value));
}

std::vector<std::string> own_environment_variables() {
  std::lock_guard lock(names_mutex);
  std::vector<std::string> list;
  for (const auto& [name, user_value] : names()) list.push_back(name);
  return list;
}

std::optional<std::string> user_environment_value(const std::string& name) {
  std::lock_guard lock(names_mutex);
  auto found = names().find(name);
  if (found == names().end()) return std::nullopt;
  return found->second;
}

}  // namespace velorin
