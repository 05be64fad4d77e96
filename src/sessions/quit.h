#pragma once

// Quitting without ending agents silently, and the thread that keeps the
// running sessions' states current.
//
// Every exit request goes through `request_quit` while the exit is not yet
// allowed. With a working, waiting or running session the quit is held, the
// main window comes to the front and the page is asked
// ("sessions-exit-requested", with whether closing the window would keep
// the program running in the tray instead); the answer arrives through
// `confirm_quit`.
// Confirmed (or with no active session) every terminal is stopped with its
// process tree and the final data saved; only then is the application asked
// to exit with the code of the request that started the quit. From the
// moment the end is decided, no wait for a record file's lock holds it:
// waiting changes give up, and a save that finds the lock held, or that
// would pass the file's size limit, says what it could not save on
// standard error and the quit goes on. When stopping fails, or the save
// fails otherwise, the quit is held again and the page is told why
// ("sessions-exit-error").
//
// The quit lock is only held for a moment, never while waiting for another
// lock, so the window's thread can take it on every exit request.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "core/shell.h"
#include "sessions/sessions_page_state.h"
#include "sessions/sessions_state.h"

namespace velorin {

// Handles one exit request with its exit code. `shell` and `state` must live
// as long as the program.
void request_quit(Shell& shell, const std::shared_ptr<SessionsState>& state, int exit_code);

// Whether a session is working, waiting or running (the states that hold a
// quit, and refuse an uninstall).
bool sessions_active(SessionsState& state);

// The user's session ended (logged out: a hang-up, the session bus gone):
// the quit goes on as one the user confirmed, whatever it was waiting for,
// since no page is left to ask. Every terminal is stopped and the data
// saved, then the shell is asked to exit with `exit_code`; when stopping or
// saving fails, the failures go to standard error and the exit code is 1.
// Nothing happens when a quit is already under way. `shell` and `state` must
// live as long as the program.
void end_with_session(Shell& shell, const std::shared_ptr<SessionsState>& state, int exit_code);

// How long the end of a program waits for its sessions' terminals to stop.
// Stopping a terminal ends its agent and then its process tree, each with
// bounded waits of their own, all terminals at once; this only keeps a stop
// that cannot finish from holding the end of the program for good. Once the
// end is decided no wait for a record's lock holds it (the final save only
// tries), so the program ends within this and a few moments more.
inline constexpr std::chrono::seconds kSessionsEndBound{15};

// The program must end before its event loop runs again (the display is
// gone): stops every terminal and saves on the calling thread, waiting at
// most `bound` for the terminals. Failures go to standard error. Afterwards
// the exit is allowed and no session can start.
void end_sessions_now(SessionsState& state, std::chrono::milliseconds bound);

// The page's answer to a held quit; "There is no pending quit request" when
// no quit waits for one.
Status<std::string> confirm_quit(bool confirm, Shell& shell,
                                 const std::shared_ptr<SessionsState>& state);

// Stops every terminal and saves on a thread of its own, then either asks
// the shell to exit with the code or holds the quit again.
void shut_down_and_exit(Shell& shell, const std::shared_ptr<SessionsState>& state, int exit_code);

// The status thread's pass: refreshes the running sessions' states, saves
// when that changed a record, and follows sessions.json when another
// process changed it. False once the exit is allowed (the thread then ends).
bool session_status_pass(SessionsState& state);

// What the page is shown of the sessions now (under the store lock).
SessionsPageState sessions_page_state(SessionsState& state);

// Runs on the status thread after each pass, told whether what the page
// shows of the sessions changed since the pass before (another process's
// change, a status report, a session's start or end, an error come or
// gone): the composition tells the page, which then asks for the sessions
// instead of asking every second, and follows its other shared files there.
using StatusPassHook = std::function<void(bool sessions_changed)>;

// Starts the detached thread "velorin-session-status", which runs a pass
// (and `after_pass`, when given) every `interval` until the exit is
// allowed; the system's error when the thread cannot be started.
Status<std::string> spawn_session_status_thread(
    std::shared_ptr<SessionsState> state,
    std::chrono::milliseconds interval = std::chrono::seconds(1), StatusPassHook after_pass = {});

}  // namespace velorin
