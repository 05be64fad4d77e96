#pragma once

// The newest published version of each agent's tool: Claude Code and Codex
// from the npm registry's "latest" document of their package, OMP from the
// installed `omp` itself ("omp update --check").

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "agents/tools.h"
#include "records/host.h"

namespace velorin {

inline constexpr std::chrono::milliseconds kRegistryTimeout{10'000};
inline constexpr std::chrono::milliseconds kOmpCheckTimeout{60'000};

// The host's package on the npm registry; none for OMP.
std::optional<std::string_view> npm_package(Host host);

// The registry's base address: VELORIN_NPM_REGISTRY when it is set and not
// empty, otherwise the address fixed when the program was built. Never
// ends in "/".
std::string npm_registry_base();

// Looks up the newest version of the host's tool. checkedAt is taken first;
// a tool that is not installed is not looked up (checkedAt only). Never
// fails: problems end up in the check's error, translated.
LatestCheck fetch_latest_version(Host host, const ToolDetection& detection);

// The registry look-up alone: GET "{base}/{package}/latest" with an overall
// time-out. Sets `latest` or `error` of `check`.
void fetch_registry_version(Host host, std::string_view base, std::chrono::milliseconds timeout,
                            LatestCheck& check);

// Reads OMP's answer to "omp update --check": standard output and standard
// error, and the version the installed OMP reported (if any). Sets `latest`
// or `error` of `check`.
void read_omp_answer(std::string_view stdout_text, std::string_view stderr_text,
                     const std::optional<std::string>& installed, LatestCheck& check);

}  // namespace velorin
