#include "sessions/quit.h"

#include <cstdio>
#include <exception>
#include <future>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/diagnostics.h"
#include "base/i18n.h"
#include "base/json/json.h"
#include "platform/file_lock.h"
#include "platform/thread_name.h"
#include "sessions/session_status.h"
#include "sessions/vanished_records.h"

namespace velorin {
namespace {

void ask_page(Shell& shell) {
  shell.show_main_window();
  // The question tells how the sessions could go on instead: in the tray,
  // where closing the window keeps the program running.
  std::string question;
  json::Writer w(question);
  w.begin_object();
  w.field("closesToTray", shell.window_closes_to_tray());
  w.end_object();
  if (auto failed = shell.emit("sessions-exit-requested", question)) {
    print_line(stderr, "Cannot show session quit confirmation: " + *failed);
  }
}

// Whether a session this process runs is working, waiting or running,
// asked without the store: an OMP session's status file is read afresh.
bool any_active(SessionActivity& activity) {
  std::map<std::string, SessionActivity::Run> runs;
  {
    std::lock_guard guard(activity.lock);
    runs = activity.runs;
  }
  const auto now = std::chrono::system_clock::now();
  for (const auto& [id, run] : runs) {
    const SessionState state =
        run.status_file ? omp_status_state(*run.status_file, now) : run.state;
    if (is_active(state)) return true;
  }
  return false;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const auto& part : parts) {
    if (!text.empty()) text += '\n';
    text += part;
  }
  return text;
}

// The terminals' ends, waited for at most `bound`: none when they all
// ended, else what went wrong. A wait that gives up leaves the task behind
// (its future would wait for it when destroyed); the process ends anyway.
std::optional<std::string> wait_for_terminals(std::future<Status<std::string>> stopped,
                                              std::chrono::milliseconds bound) {
  try {
    if (stopped.wait_for(bound) != std::future_status::ready) {
      new std::future<Status<std::string>>(std::move(stopped));
      return translate("Session terminal shutdown: {}",
                       "the sessions did not end within " +
                           std::to_string(std::chrono::ceil<std::chrono::seconds>(bound).count()) +
                           " s");
    }
    if (auto result = stopped.get(); !result) {
      return translate("Session terminal shutdown: {}", result.error());
    }
  } catch (const std::exception& failure) {
    return translate("Session terminal shutdown task failed: {}", failure.what());
  }
  return std::nullopt;
}

void finish_exit(Shell& shell, const std::shared_ptr<SessionsState>& state,
                 std::future<Status<std::string>> stopped, int exit_code) {
  std::vector<std::string> errors;
  if (auto failed = wait_for_terminals(std::move(stopped), kSessionsEndBound)) {
    errors.push_back(std::move(*failed));
  }
  try {
    if (auto saved = save_if_changed(*state->store); !saved.status) {
      // Another process that keeps the file's lock (one stopped, one that
      // hangs) would hold every quit for as long as it likes, and a file
      // at its size limit would hold it for good: what cannot be saved is
      // told, and the quit goes on.
      if (saved.outcome == ChangeOutcome::LockHeld || saved.outcome == ChangeOutcome::TooLarge) {
        print_line(stderr, saved.status.error());
      } else {
        errors.push_back(saved.status.error());
      }
    }
  } catch (const std::exception& failure) {
    errors.push_back(translate("Cannot save final session metadata: {}", failure.what()));
  }

  if (!errors.empty()) {
    const std::string text = joined(errors);
    print_line(stderr, text);
    {
      std::lock_guard guard(state->quit->lock);
      if (state->quit->session_ended) {
        // Nobody is left to answer: what could be done is done.
        state->quit->phase = QuitPhase::ExitAllowed;
        shell.exit(1);
        return;
      }
      state->quit->phase = QuitPhase::Asking;
      state->quit->exit_code = exit_code;
      // The user decides again; until then the program waits for locks as
      // it did before the quit. Under the quit lock, with no end decided:
      // an end decided from here on stops them again after this.
      resume_lock_waits();
    }
    shell.show_main_window();
    shell.emit("sessions-exit-error", json::encode_compact(text));
    return;
  }
  {
    std::lock_guard guard(state->quit->lock);
    state->quit->phase = QuitPhase::ExitAllowed;
  }
  shell.exit(exit_code);
}

}  // namespace

void shut_down_and_exit(Shell& shell, const std::shared_ptr<SessionsState>& state, int exit_code) {
  // The end is decided: no wait for another process's lock may hold it.
  // Changes waiting now give up, later ones only try; what they could not
  // save is told.
  stop_lock_waits();
  auto stopped = stop_all_terminals(*state->terminals);
  std::thread([&shell, state, stopped = std::move(stopped), exit_code]() mutable {
    name_current_thread("velorin-quit");
    finish_exit(shell, state, std::move(stopped), exit_code);
  }).detach();
}

bool sessions_active(SessionsState& state) {
  return any_active(state.store->activity);
}

void request_quit(Shell& shell, const std::shared_ptr<SessionsState>& state, int exit_code) {
  QuitState& quit = *state->quit;
  auto phase_now = [&quit] {
    std::lock_guard guard(quit.lock);
    return quit.phase;
  };
  switch (phase_now()) {
    case QuitPhase::Exiting:
    case QuitPhase::ExitAllowed:
      return;
    case QuitPhase::Asking:
      ask_page(shell);
      return;
    case QuitPhase::Idle:
      break;
  }
  // Asked without the store, whose lock a change waiting for another
  // process's lock holds for seconds, and without the quit lock, which the
  // window's thread takes on every exit request.
  const bool active = sessions_active(*state);
  std::unique_lock guard(quit.lock);
  switch (quit.phase) {
    case QuitPhase::Exiting:
    case QuitPhase::ExitAllowed:
      return;
    case QuitPhase::Asking:
      // Another request asked meanwhile: the page is asked again.
      guard.unlock();
      ask_page(shell);
      return;
    case QuitPhase::Idle:
      break;
  }
  if (!active) {
    quit.phase = QuitPhase::Exiting;
    guard.unlock();
    shut_down_and_exit(shell, state, exit_code);
    return;
  }
  quit.phase = QuitPhase::Asking;
  quit.exit_code = exit_code;
  guard.unlock();
  ask_page(shell);
}

void end_with_session(Shell& shell, const std::shared_ptr<SessionsState>& state, int exit_code) {
  QuitState& quit = *state->quit;
  std::unique_lock guard(quit.lock);
  if (quit.phase == QuitPhase::Exiting || quit.phase == QuitPhase::ExitAllowed) {
    // Under way already; should it fail, nobody is left to ask.
    quit.session_ended = true;
    return;
  }
  quit.phase = QuitPhase::Exiting;
  quit.session_ended = true;
  guard.unlock();
  shut_down_and_exit(shell, state, exit_code);
}

void end_sessions_now(SessionsState& state, std::chrono::milliseconds bound) {
  {
    std::lock_guard guard(state.quit->lock);
    state.quit->phase = QuitPhase::Exiting;
    state.quit->session_ended = true;
    stop_lock_waits();
  }
  // Also when a quit was stopping them already: stopping again only waits
  // for the same ends.
  if (auto failed = wait_for_terminals(stop_all_terminals(*state.terminals), bound)) {
    print_line(stderr, *failed);
  }
  try {
    if (auto saved = save_if_changed(*state.store); !saved.status) {
      print_line(stderr, saved.status.error());
    }
  } catch (const std::exception& failure) {
    print_line(stderr, translate("Cannot save final session metadata: {}", failure.what()));
  }
  std::lock_guard guard(state.quit->lock);
  state.quit->phase = QuitPhase::ExitAllowed;
}

Status<std::string> confirm_quit(bool confirm, Shell& shell,
                                 const std::shared_ptr<SessionsState>& state) {
  QuitState& quit = *state->quit;
  std::unique_lock guard(quit.lock);
  if (quit.phase != QuitPhase::Asking) {
    return Err{translate("There is no pending quit request")};
  }
  if (!confirm) {
    quit.phase = QuitPhase::Idle;
    return {};
  }
  quit.phase = QuitPhase::Exiting;
  const int code = quit.exit_code;
  guard.unlock();
  shut_down_and_exit(shell, state, code);
  return {};
}

bool session_status_pass(SessionsState& state) {
  if (quit_phase(*state.quit) == QuitPhase::ExitAllowed) return false;
  std::vector<std::string> lost;
  std::vector<std::string> taken_over;
  {
    std::lock_guard guard(state.store->lock);
    SessionStore& store = state.store->store;
    refresh_session_statuses(store);
    // A failed save keeps the records marked, so the next pass tries again.
    // The pass only tries the file's lock: waiting for another process here
    // would hold the store lock, and with it the page's answers.
    // A save that failed only because another process kept the lock is
    // over once a pass finds the lock free: the error the page shows ends
    // there, with nothing else to write.
    if (!store.unsaved.empty() || (store.last_save_error && store.save_error_is_lock)) {
      (void)save_session_statuses(store, std::chrono::milliseconds(0));
    }
    // What another process wrote meanwhile becomes the copy.
    follow_sessions_file(store);
    // A running session whose record vanished with the file is recorded
    // again (and the id counter put back) before anyone hands out its id.
    if (auto restored = restore_vanished_records(store, std::chrono::milliseconds(0)); !restored) {
      print_line(stderr, restored.error());
    }
    lost = take_lost_connections(store);
    taken_over = take_taken_over_connections(store);
  }
  // The file names another session by a running one's id (a hand edit, or
  // an older copy put back together with its counter): that terminal has no
  // record left to report to. What a file says never ends an agent, though:
  // it runs on in its terminal until it ends or the program quits.
  for (const std::string& connection : lost) {
    print_line(stderr, translate("Terminal {} has lost its session record to another session in "
                                 "sessions.json; its agent keeps running until it ends",
                                 connection));
  }
  for (const std::string& connection : taken_over) {
    print_line(stderr, translate("Terminal {} no longer holds its session: its mark file was "
                                 "deleted and another process took the new one; its agent keeps "
                                 "running until it ends",
                                 connection));
  }
  return true;
}

SessionsPageState sessions_page_state(SessionsState& state) {
  std::lock_guard guard(state.store->lock);
  return sessions_page_state(state.store->store);
}

Status<std::string> spawn_session_status_thread(std::shared_ptr<SessionsState> state,
                                                std::chrono::milliseconds interval,
                                                StatusPassHook after_pass) {
  try {
    std::thread([state = std::move(state), interval, after_pass = std::move(after_pass)] {
      name_current_thread("velorin-session-status");
      SessionsPageState shown = sessions_page_state(*state);
      for (;;) {
        std::this_thread::sleep_for(interval);
        try {
          if (!session_status_pass(*state)) return;
          SessionsPageState now = sessions_page_state(*state);
          const bool changed = now != shown;
          shown = std::move(now);
          if (after_pass) after_pass(changed);
        } catch (const std::exception& failure) {
          print_line(stderr, std::string("session status pass failed: ") + failure.what());
        }
      }
    }).detach();
  } catch (const std::system_error& failure) {
    return Err{std::string(failure.what())};
  }
  return {};
}

}  // namespace velorin
