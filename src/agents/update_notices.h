#pragma once

// update-notices.json: which newer version of each tool has already been
// announced, so that each one is announced once. A JSON object from a
// host's name ("claude", "codex", "omp") to the version last announced,
// indented by two spaces, keys sorted, in the config folder.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "agents/tool_checks.h"
#include "core/app_state.h"
#include "core/shell.h"
#include "records/host.h"
#include "records/settings.h"

namespace velorin {

std::filesystem::path update_notices_path(const AppState& state);

// The notice of a newer version of a tool.
struct UpdateNotice {
  struct Action {
    std::string label;
    Host host = Host::Claude;
    bool operator==(const Action&) const = default;
  };
  std::string id;                // "update-{host}"
  std::string title;             // "{} {} available"
  std::string body;              // "You have {}"
  std::optional<Action> action;  // "Update", only for a tool that can be updated
  Topic topic = Topic::Updates;
  unsigned level = 0;  // never shown: the Agents page and the sidebar show updates
  std::string page = "agents";
  bool operator==(const UpdateNotice&) const = default;
};

UpdateNotice update_notice(const ToolCheck& check);

// Records in update-notices.json the latest version of every check that
// has an update the file does not name yet, and, when `notify` is true,
// hands a notice for each to the notification gate (the user's updates
// switch). Holds the notices lock throughout. Problems with the file are
// single lines on standard error: an unreadable or invalid file announces
// nothing and is left as it is. Returns the notices handed to the gate.
std::vector<UpdateNotice> notify_tool_updates(Shell& shell, AppState& state,
                                              std::span<const ToolCheck> checks, bool notify);

}  // namespace velorin
