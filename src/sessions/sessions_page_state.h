#pragma once

// What the page is shown of the sessions store, taken cheaply after each
// status pass, so that the page is told only when it changed.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/sessions_db.h"

namespace velorin {

struct SessionStore;

// What the page is shown of the store, cheap to take and compare: equal
// values mean equal spaces, errors and session views, but for the live
// activity time of a running Claude Code or Codex session, which moves on
// every status pass and which the page does not show.
struct SessionsPageState {
  struct Live {
    std::string id;
    SessionState state = SessionState::Unknown;
    std::optional<std::string> connection_id;
    bool operator==(const Live&) const = default;
  };
  std::uint64_t revision = 0;
  std::vector<Live> running;
  bool operator==(const SessionsPageState&) const = default;
};
SessionsPageState sessions_page_state(const SessionStore& store);

}  // namespace velorin
