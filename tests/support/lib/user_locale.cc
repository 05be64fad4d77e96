/*
 * Switches the test process to a named locale, compiling it with localedef when the system lacks
 * it. The constructor saves the current locale, sets LOCPATH if it had to compile, then LC_ALL,
 * and lets setlocale read them. Failures end up in error_, and the destructor puts the saved
 * locale back.
 */
#include "support/user_locale.h"

#include <locale.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <system_error>

#include "platform/proc.h"
#include "support/test_path.h"

namespace velorin::testing {

namespace {

namespace fs = std::filesystem;

bool system_has(const std::string& name) {
  // Loads every category without changing the process's locale; null means at least one cannot be
  // had.
  locale_t l = newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(nullptr));
  if (!l) return false;
  freelocale(l);
  return true;
}

// Compiles "ll_CC.UTF-8" into `folder`/<name> unless a run before did.
// Each run builds in its own folder and renames it into place, so test
// processes running side by side never see half a locale.
std::string compile_locale(const std::string& name, const fs::path& folder) {
  const fs::path target = folder / name;
  std::error_code ec;
  // LC_CTYPE marks a finished locale, because the folder arrives by one rename.
  if (fs::exists(target / "LC_CTYPE", ec)) return {};
  const auto dot = name.find('.');
  if (dot == std::string::npos) return "locale name without a character set: " + name;
  fs::create_directories(folder, ec);
  // Lies beside the target, so the rename stays within one file system.
  const fs::path work = folder / (".build-" + std::to_string(getpid()) + "-" + name);
  fs::remove_all(work, ec);
  // For "de_DE.UTF-8" this passes -i de_DE -f UTF-8.
  auto run =
      run_with_timeout(system_program("localedef").native(),
                       {"-i", name.substr(0, dot), "-f", name.substr(dot + 1), work.string()},
                       std::nullopt, {}, std::chrono::seconds(120));
  if (!run.ok()) return "cannot run localedef: " + run.error().text;
  if (!fs::exists(work / "LC_CTYPE", ec)) {
    fs::remove_all(work, ec);
    return "localedef could not compile " + name +
           " (is Debian's locales package installed?): " + run->stderr_text;
  }
  fs::rename(work, target, ec);
  if (ec) fs::remove_all(work, ec);  // another process put it there first
  if (!fs::exists(target / "LC_CTYPE", ec)) return "compiled " + name + " but cannot keep it";
  return {};
}

}  // namespace

UserLocale::UserLocale(const std::string& name) {
  // A null locale only asks for the current one.
  previous_ = setlocale(LC_ALL, nullptr);
  if (!system_has(name)) {
    const fs::path folder = fs::temp_directory_path() / "velorin-test-locales";
    error_ = compile_locale(name, folder);
    if (!error_.empty()) return;
    locpath_.emplace("LOCPATH", folder.string());
  }
  // LC_ALL overrides LANG and the other LC_ variables, so the empty name below resolves to `name`.
  lc_all_.emplace("LC_ALL", name);
  if (!setlocale(LC_ALL, "")) {
    error_ = "setlocale cannot take " + name + " from the environment";
    setlocale(LC_ALL, previous_.c_str());
  }
}

UserLocale::~UserLocale() {
  setlocale(LC_ALL, previous_.c_str());
}

}  // namespace velorin::testing
