#pragma once

// The events the core pushes to the page. Each carries one compact JSON
// payload ("null" when it has no content) and goes to every listener through
// the `Shell`. Events are not kept for a page that is not listening yet, and
// a failed emission changes nothing for the emitter.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/json.h"
#include "core/shell.h"

namespace velorin {

enum class Event {
  ScanStarted,
  ScanFinished,
  ScanFailed,
  QuotaUpdated,
  InstallOutput,
  InstallFinished,
  UpdateFinished,
  SessionsExitRequested,
  SessionsExitError,
  AppUpdateProgress,
  AppUpdateAvailable,
  AppUpdateOpen,
  // What the page shows of the spaces and sessions changed (another
  // process's change, a session's status, start or end, an error come or
  // gone): the page lists them again.
  SessionsChanged,
  // settings.json changed outside this process; the payload is the
  // Settings now current.
  SettingsChanged,
};

inline constexpr std::array<std::string_view, 14> kEventNames = {
    "scan-started",        "scan-finished",       "scan-failed",          "quota-updated",
    "install-output",      "install-finished",    "update-finished",      "sessions-exit-requested",
    "sessions-exit-error", "app-update-progress", "app-update-available", "app-update-open",
    "sessions-changed",    "settings-changed",
};

constexpr std::string_view event_name(Event e) {
  return kEventNames[static_cast<std::size_t>(e)];
}

// Hands the event to the shell. Returns the shell's error text, which most
// emitters drop.
std::optional<std::string> emit_event_json(Shell& shell, Event event,
                                           std::string_view payload_json);

// The payload written compactly with its record's writer.
template <class T>
std::optional<std::string> emit_event(Shell& shell, Event event, const T& payload) {
  return emit_event_json(shell, event, json::encode_compact(payload));
}

// An event without content: the payload null.
inline std::optional<std::string> emit_event(Shell& shell, Event event) {
  return emit_event_json(shell, event, "null");
}

}  // namespace velorin
