/*
 * Finds out which version of a tool is the newest, either by asking a package registry over HTTP
 * or by running the installed tool and reading what it prints. The choice depends on the host, and
 * both ways fill the same LatestCheck, whose time is set before the look-up begins. Failures
 * become translated text in its `error`, so callers look at the fields instead of handling a
 * failed result. A tool without an executable gets neither a version nor an error.
 */
#include "agents/latest_versions.h"

#include <cstdlib>

#include "base/i18n.h"
#include "base/json/json.h"
#include "base/parse_limit.h"
#include "base/parse_memory.h"
#include "base/text.h"
#include "build_config.h"
#include "platform/login_path.h"
#include "self_update/http_get.h"

namespace velorin {
namespace {

// Every match of the version pattern in `text`, in order.
std::vector<std::string> all_versions(std::string_view text) {
  std::vector<std::string> found;
  std::size_t from = 0;
  // Each round searches only behind the previous match. In "1.2.3 -> 1.3.0" the first match is at
  // 0, so `from` becomes 5 and the second is found at 9.
  while (from < text.size()) {
    auto match = find_version(text.substr(from));
    if (!match) break;
    // The matched text is itself a match wherever it occurs, and the
    // pattern's look-behind skips no place where a first match could
    // start: so the first match is the first place its text occurs.
    std::size_t at = text.find(*match, from);
    found.push_back(std::move(*match));
    from = at + found.back().size();
  }
  return found;
}

}  // namespace

std::optional<std::string_view> npm_package(Host host) {
  switch (host) {
    case Host::Claude:
      return "@anthropic-ai/claude-code";
    case Host::Codex:
      return "@openai/codex";
    case Host::Omp:
      return std::nullopt;
  }
  return std::nullopt;
}

std::string npm_registry_base() {
  const char* from_env = std::getenv("VELORIN_NPM_REGISTRY");
  std::string base = from_env && *from_env ? from_env : VELORIN_BUILD_NPM_REGISTRY;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

void fetch_registry_version(Host host, std::string_view base, std::chrono::milliseconds timeout,
                            LatestCheck& check) {
  auto package = npm_package(host);
  // A host without a package leaves `check` untouched: no version and no error.
  if (!package) return;
  // The package name goes in as it is, "@" and "/" unescaped, as the
  // registry serves scoped packages.
  std::string url = std::string(base) + "/" + std::string(*package) + "/latest";
  HttpRequest request{url, "application/json", "Velorin/" VELORIN_BUILD_VERSION, timeout};
  auto reply = http_get(request);
  // `body` points into `reply`, so it must not outlive it. A failed request, a status outside 200
  // to 299 and a body that is not UTF-8 all end in the same message below.
  const std::string* body = reply.ok() && reply.value().status >= 200 && reply.value().status < 300
                                ? &reply.value().body
                                : nullptr;
  if (!body || !is_valid_utf8(*body)) {
    check.error = translate(
        "Velorin could not reach the npm registry to look for a new {} version. Check the "
        "internet connection.",
        host_label(host));
    return;
  }
  // The share is held until the function returns, so the reservation covers the parsed answer for
  // as long as it is used.
  const ParseShare memory = reserve_parse_memory(body->size());
  auto answer = json::parse(*body, {memory.limit(), {"version"}});
  const json::Value* version = answer && answer->is_object() ? answer->find("version") : nullptr;
  if (!version || !version->is_string()) {
    check.error = translate("The npm registry sent an answer Velorin could not read.");
    return;
  }
  check.latest = version->text();
}

void read_omp_answer(std::string_view stdout_text, std::string_view stderr_text,
                     const std::optional<std::string>& installed, LatestCheck& check) {
  std::string text = lossy_utf8(stdout_text);
  // The line feed keeps the last line of standard output from running into the first line of
  // standard error.
  text += '\n';
  text += lossy_utf8(stderr_text);

  // The version OMP prints about itself takes precedence over the detected one. The search ends at
  // the first "Current version:" line, even if no version can be read from it.
  std::optional<std::string> reference = installed;
  constexpr std::string_view kCurrent = "Current version:";
  for (std::string_view line : text_lines(text)) {
    line = trim_unicode(line);
    if (line.starts_with(kCurrent)) {
      if (auto v = find_version(line.substr(kCurrent.size()))) reference = std::move(v);
      break;
    }
  }

  // With "Current version: 1.2.3" and a later "1.3.0", the reference 1.2.3 is skipped and 1.3.0
  // becomes the latest. Without a reference the first version found is taken.
  for (auto& version : all_versions(text)) {
    if (!reference || version != *reference) {
      check.latest = std::move(version);
      return;
    }
  }
  // Reached when the answer names no version other than the reference. The phrase is then required
  // as proof, since silence about a newer version could also mean an answer in an unknown form.
  if (reference && lower_unicode(text).find("up to date") != std::string::npos) {
    check.latest = *reference;
    return;
  }
  check.error = translate("Velorin could not read the latest version from OMP's answer.");
}

LatestCheck fetch_latest_version(Host host, const ToolDetection& detection) {
  LatestCheck check;
  check.checked_at = rfc3339_now();
  if (!detection.executable) return check;
  if (host != Host::Omp) {
    fetch_registry_version(host, npm_registry_base(), kRegistryTimeout, check);
    return check;
  }
  auto run = run_tool_with_timeout(*detection.executable, {"update", "--check"}, kOmpCheckTimeout);
  if (!run) {
    check.error =
        translate("Velorin could not ask OMP for its latest version: {}", run.error().message());
    return check;
  }
  // A run ended by a signal has no code, which also compares unequal to 0.
  if (run->code != 0) {
    check.error = translate("OMP could not check for a new version.");
    return check;
  }
  read_omp_answer(run->stdout_text, run->stderr_text, detection.version, check);
  return check;
}

}  // namespace velorin
