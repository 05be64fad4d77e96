#pragma once

#include <optional>
#include <string>

#include "support/scoped_env.h"

namespace velorin::testing {

// Puts the process in a user's locale for one scope, the way a desktop
// toolkit does at start: LC_ALL names the locale ("tr_TR.UTF-8") and
// setlocale(LC_ALL, "") takes it from the environment. A locale the system
// lacks is compiled with localedef (from Debian's `locales` sources) into a
// folder shared by test runs, and found through LOCPATH. The previous locale
// and environment come back at the end of the scope.
class UserLocale {
 public:
  explicit UserLocale(const std::string& name);
  ~UserLocale();
  UserLocale(const UserLocale&) = delete;
  UserLocale& operator=(const UserLocale&) = delete;

  // Empty when the locale is in force, else why it is not.
  const std::string& error() const { return error_; }

 private:
  std::string previous_;
  std::optional<ScopedEnv> locpath_;
  std::optional<ScopedEnv> lc_all_;
  std::string error_;
};

}  // namespace velorin::testing
