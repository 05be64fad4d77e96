/*
 * Locates an agent's command-line tool, runs it to learn its version and sign-in state, and turns
 * the answers into the status reported for that host. detect_tool gathers the findings,
 * finish_tool_status converts them, and apply_latest_version adds a latest-version check when
 * there is one. The functions that classify paths and parse output start no process themselves.
 * The same install method that detection derives from the tool's location later selects its update
 * command. The only shared object is the compiled version pattern, which does not change once
 * built.
 */
#include "agents/tools.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <glib.h>
#include <pcre2.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "base/i18n.h"
#include "base/json/json.h"
#include "base/parse_limit.h"
#include "base/parse_memory.h"
#include "base/paths.h"
#include "base/text.h"
#include "build_config.h"
#include "platform/file_kind.h"
#include "platform/login_path.h"
#include "self_update/semver.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kVersionTimeout = 5s;
constexpr auto kSignInTimeout = 10s;

// The version pattern, compiled once for the whole process. Digits are
// Unicode digits, as in the tools' own version matchers. A match begins only
// where a run of digits begins (a match inside a run would have begun at its
// first digit, further left), so each run is read once and a line of
// millions of digits takes one pass.
const pcre2_code* version_pattern() {
  // A local static is initialised once even when several threads arrive together. Sharing the
  // result is fine because each search brings its own match data; it is never freed.
  static const pcre2_code* const code = [] {
    static constexpr std::string_view kPattern =
        R"((?<!\d)\d+\.\d+\.\d+(?:-[0-9A-Za-z.-]+)?(?:\+[0-9A-Za-z.-]+)?)";
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* compiled =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kPattern.data()), kPattern.size(),
                      PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
    if (!compiled) std::abort();  // a fixed pattern that does not compile
    return compiled;
  }();
  return code;
}

// Sets the error only when the tool cannot be run or exits with a failure; the caller takes an
// untouched, empty string as success. A successful run that prints nothing but blanks gives
// neither a version nor an error.
std::optional<std::string> run_version(const fs::path& exe, Host host, std::string* error) {
  auto run = run_tool_with_timeout(exe, {"--version"}, kVersionTimeout);
  if (!run) {
    *error = translate("Velorin could not start {}: {}", lossy_utf8(exe.native()),
                       run.error().message());
    return std::nullopt;
  }
  if (run->code != 0) {
    *error = translate("{} did not report its version.", host_label(host));
    return std::nullopt;
  }
  return version_from_output(run->stdout_text);
}

// The exit code is deliberately left out of the decision: the printed answer alone counts, so a
// signed-out reply is understood even if the tool exits with a failure. Omp is not started at all.
SignIn read_sign_in(const fs::path& exe, Host host) {
  if (host == Host::Omp) return SignIn::unknown();
  std::vector<std::string> args;
  if (host == Host::Claude) {
    args = {"auth", "status"};
  } else {
    args = {"login", "status"};
  }
  auto run = run_tool_with_timeout(exe, args, kSignInTimeout);
  if (!run) return SignIn::unknown();
  if (host == Host::Claude) return claude_sign_in(run->stdout_text);
  return codex_sign_in(run->stdout_text, run->stderr_text);
}

// Where each maker's installer script lies: the maker's site and the
// script's path there, and the shell it is piped into. The shown install
// command is exactly what runs, so these addresses are compiled in.
struct Installer {
  std::string_view site;
  std::string_view path;
  std::string_view shell;
};

Installer installer_of(Host host) {
  switch (host) {
    case Host::Claude:
      return {"https://claude.ai", "/install.sh", "bash"};
    case Host::Codex:
      return {"https://chatgpt.com", "/codex/install.sh", "sh"};
    case Host::Omp:
      return {"https://omp.sh", "/install", "sh"};
  }
  // Reached only by a value outside the enumerators.
  return {"", "", ""};
}

}  // namespace

std::string_view tool_command(Host host) {
  return json::enum_name(host);
}

InstallMethod classify_install_method(const fs::path& found,
                                      const std::optional<fs::path>& canonical,
                                      bool node_modules_beside) {
  // Both paths are lower-cased, so every needle below must be written in lower case or it can
  // never match.
  std::vector<std::string> texts{lower_unicode(slash_path_text(found))};
  if (canonical) texts.push_back(lower_unicode(slash_path_text(*canonical)));
  auto any_contains = [&](std::initializer_list<std::string_view> needles) {
    for (const auto& text : texts) {
      for (auto needle : needles) {
        if (text.find(needle) != std::string::npos) return true;
      }
    }
    return false;
  };
  // The order decides when a path fits several rules. A package under
  // "/.bun/install/global/node_modules/" is Bun, not Npm, and one under
  // "/opt/homebrew/Cellar/x/lib/node_modules/" is Brew, because these two tests come before the
  // node_modules ones.
  if (any_contains({"/.bun/"})) return InstallMethod::Bun;
  if (any_contains({"/cellar/", "/caskroom/"})) return InstallMethod::Brew;
  if (node_modules_beside) return InstallMethod::Npm;
  if (any_contains({"/node_modules/", "/appdata/roaming/npm/", "/.npm-global/"})) {
    return InstallMethod::Npm;
  }
  if (any_contains({"/.local/bin/", "/.local/share/", "/.claude/local/", "/appdata/local/omp/",
                    "/appdata/local/programs/openai/codex/", "/.codex/packages/", "/.omp/"})) {
    return InstallMethod::Native;
  }
  // The bare Homebrew prefix is tested last, since npm's global packages can lie below it:
  // "/opt/homebrew/lib/node_modules/x" has already been returned as Npm.
  if (any_contains({"/opt/homebrew/", "/home/linuxbrew/"})) return InstallMethod::Brew;
  return InstallMethod::Unknown;
}

std::optional<std::string> find_version(std::string_view text) {
  const pcre2_code* code = version_pattern();
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> match(
      pcre2_match_data_create_from_pattern(code, nullptr), pcre2_match_data_free);
  if (!match) return std::nullopt;
  int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                       match.get(), nullptr);
  // Negative results cover both no match and errors, including a subject that is not valid UTF-8,
  // which PCRE2 checks before matching.
  if (rc < 0) return std::nullopt;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.get());
  // The offsets count bytes, as the code units are 8 bits wide. For "codex-cli 0.46.0" they are 10
  // and 16, which cuts out "0.46.0".
  return std::string(text.substr(ovector[0], ovector[1] - ovector[0]));
}

std::optional<std::string> version_from_output(std::string_view output) {
  std::string text = lossy_utf8(output);
  for (std::string_view raw : text_lines(text)) {
    const std::string_view line = trim_unicode(raw);
    if (line.empty()) continue;
    if (auto v = find_version(line)) return v;
    // Only the first non-blank line is considered: "Tool" followed by "1.2.3" on the next line
    // yields "Tool". Such a text is kept for display but cannot be ordered by compare_semver.
    return std::string(line);
  }
  return std::nullopt;
}

SignIn claude_sign_in(std::string_view stdout_text) {
  const std::string_view text = trim_unicode(stdout_text);
  // Declared before the parsed value, so it outlives the value parsed under its limit.
  const ParseShare memory = reserve_parse_memory(text.size());
  auto value = json::parse(text, {memory.limit(), {}});
  if (!value || !value->is_object()) return SignIn::unknown();
  const json::Value* logged_in = value->find("loggedIn");
  // The type must be a real boolean: a "loggedIn" holding the string "true" counts as unknown, not
  // as signed in.
  if (!logged_in || !logged_in->is_bool()) return SignIn::unknown();
  if (!logged_in->as_bool()) return SignIn::signed_out();
  const json::Value* email = value->find("email");
  if (email && email->is_string()) return SignIn::signed_in(email->text());
  return SignIn::signed_in(std::nullopt);
}

SignIn codex_sign_in(std::string_view stdout_text, std::string_view stderr_text) {
  std::string text = lossy_utf8(stdout_text);
  // The line break keeps an unterminated last line of standard output from running into the first
  // line of standard error. Standard output comes first, and the first recognised line decides.
  text += '\n';
  text += lossy_utf8(stderr_text);
  for (std::string_view raw : text_lines(text)) {
    const std::string_view line = trim_unicode(raw);
    if (line.starts_with("Not logged in")) return SignIn::signed_out();
    if (line.starts_with("Logged in")) {
      // 9 is the length of "Logged in", so "Logged in using ChatGPT" leaves " using ChatGPT" to
      // search.
      std::string_view rest = line.substr(9);
      if (rest.find("ChatGPT") != std::string_view::npos) return SignIn::signed_in("ChatGPT");
      if (rest.find("API key") != std::string_view::npos) return SignIn::signed_in("API key");
      return SignIn::signed_in(std::nullopt);
    }
  }
  return SignIn::unknown();
}

ToolDetection detect_tool(Host host, const fs::path& home) {
  ToolDetection detection;
  std::optional<fs::path> found = find_tool(tool_command(host), home);
  // The missing executable is what finish_tool_status reads as not installed.
  if (!found) return detection;
  const fs::path& exe = *found;

  std::optional<fs::path> canonical;
  // With a null buffer realpath allocates the result, which must be freed here after the copy. On
  // failure the classification works from the found path alone.
  if (char* resolved = ::realpath(exe.c_str(), nullptr)) {
    canonical = fs::path(resolved);
    std::free(resolved);
  }
  bool node_modules_beside = is_folder_following_links(exe.parent_path() / "node_modules");
  detection.install_method = classify_install_method(exe, canonical, node_modules_beside);

  std::string error;
  detection.version = run_version(exe, host, &error);
  // A version problem does not end the detection: the sign-in state and the executable are still
  // filled in, so the tool counts as installed.
  if (!error.empty()) detection.error = std::move(error);
  detection.sign_in = read_sign_in(exe, host);
  detection.executable = exe;
  return detection;
}

ToolStatus finish_tool_status(Host host, const ToolDetection& detection,
                              const std::optional<LatestCheck>& latest) {
  ToolStatus status;
  bool installed = detection.executable.has_value();
  if (installed) status.executable = lossy_utf8(detection.executable->native());
  status.version = detection.version;
  status.error = detection.error;
  status.install_method = detection.install_method;
  status.sign_in = detection.sign_in;
  status.can_update = installed && update_command(host, detection.install_method).has_value();
  if (!installed) status.install_command = installer_text(host);
  if (latest) apply_latest_version(status, *latest);
  return status;
}

void apply_latest_version(ToolStatus& status, const LatestCheck& check) {
  status.latest = check.latest;
  status.checked_at = check.checked_at;
  // Cleared first so that a result from an earlier check cannot survive when either version is
  // absent or cannot be compared.
  status.update_available = false;
  if (status.version && status.latest) {
    auto order = compare_semver(*status.latest, *status.version);
    // Latest "2.1.0" against installed "2.0.9" gives a positive order and an update; equal
    // versions give zero, and a version that does not parse gives no order, both meaning no
    // update.
    status.update_available = order && *order > 0;
  }
  if (!status.error) status.error = check.error;
}

ToolStatus probe_tool_thread(Host host, const fs::path& home) {
  return finish_tool_status(host, detect_tool(host, home), std::nullopt);
}

std::optional<int> compare_semver(std::string_view a, std::string_view b) {
  auto x = parse_semver(a);
  auto y = parse_semver(b);
  if (!x || !y) return std::nullopt;
  // The parsed arguments select the overload from the semver header, so this is not a recursive
  // call.
  return compare_semver(*x, *y);
}

std::optional<ToolCommand> update_command(Host host, InstallMethod method) {
  // Omp updates itself however it was installed, so even InstallMethod::Unknown gets a command
  // here, unlike for the other hosts.
  if (host == Host::Omp) return ToolCommand{"omp", {"update"}};
  std::string_view package = host == Host::Claude ? "@anthropic-ai/claude-code" : "@openai/codex";
  std::string latest = std::string(package) + "@latest";
  switch (method) {
    case InstallMethod::Npm:
      return ToolCommand{"npm", {"install", "-g", latest}};
    case InstallMethod::Native:
      return ToolCommand{std::string(tool_command(host)), {"update"}};
    case InstallMethod::Brew:
      return ToolCommand{"brew", {"upgrade", host == Host::Claude ? "claude-code" : "codex"}};
    case InstallMethod::Bun:
      return ToolCommand{"bun", {"add", "-g", latest}};
    case InstallMethod::Unknown:
      return std::nullopt;
  }
  return std::nullopt;
}

std::string installer_address(Host host, std::string_view base) {
  // Trailing slashes are cut because each script path begins with one: a base ending in "/test//"
  // gives "/test/codex/install.sh" for Codex. A base of nothing but slashes becomes empty and
  // falls back to the maker's site.
  const Installer installer = installer_of(host);
  while (base.ends_with('/')) base.remove_suffix(1);
  return std::string(base.empty() ? installer.site : base) + std::string(installer.path);
}

std::string installer_text(Host host) {
  return "curl -fsSL " + installer_address(host, VELORIN_BUILD_INSTALLER_BASE) + " | " +
         std::string(installer_of(host).shell);
}

}  // namespace velorin
