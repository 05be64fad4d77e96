#pragma once

// The mark of a running session: a process that runs a session's agent
// holds a lock of its own for it, so that another process can tell, and
// refuses to remove the record or to run the session a second time. A
// removal holds the same lock through its change.
//
// The mark is a lock on a file, and files can be deleted under their
// holder: the sessions folder, its running folder or the whole data folder.
// The holder then looks at its path again (a watcher thread does, several
// times a second) and takes the file found there, made anew when missing,
// before anyone else can. For that, a taker that had to make the file
// itself holds it shared only, for kFreshMarkGrace, before it takes it for
// itself: a holder that lost its file takes the new one shared beside it,
// and the taker then finds it held and gives up. Anyone who finds a file
// already there takes it at once; the file is made with the session's
// record, so only a file that was deleted makes a start wait.

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/unique_fd.h"

namespace velorin {

// How long a taker that made the mark's file holds it shared before it
// takes it: far longer than the holders' watcher takes to notice a file
// that is no longer theirs (kMarkWatchInterval).
inline constexpr std::chrono::milliseconds kFreshMarkGrace{3000};
inline constexpr std::chrono::milliseconds kMarkWatchInterval{200};

// The lock file of the mark of the session `session_id`:
// "<sessions folder>/running/<id>.lock", beside `sessions_file`
// (sessions.json).
std::filesystem::path session_runner_mark_path(const std::filesystem::path& sessions_file,
                                               std::string_view session_id);

// Makes the mark's file of a session whose record was just made, so that
// its first start finds it and does not wait. Failures are left to the
// start, which makes it itself.
void make_session_runner_mark_file(const std::filesystem::path& sessions_file,
                                   std::string_view session_id);

// What the mark is taken for: which words a taker that finds it held says.
enum class MarkUse { Run, Remove };

// A held mark. While a run's lives, the watcher keeps it on the file at its
// path.
class SessionRunnerMark {
 public:
  SessionRunnerMark(unique_fd fd, std::filesystem::path file, MarkUse use);
  // A removal's mark let go with its file left tells no one of a removal.
  ~SessionRunnerMark();
  SessionRunnerMark(const SessionRunnerMark&) = delete;
  SessionRunnerMark& operator=(const SessionRunnerMark&) = delete;

  // Whether the mark is still this process's: when the file at the path is
  // no longer the one held (deleted, or a folder above it), the file there
  // is taken now, made when missing. False once another process holds the
  // file at the path; it stays false, and the lock held is let go.
  bool keep();

  // Deletes the file while it is held and is the one at the path (a
  // removal's end), and lets go.
  void delete_file_and_release();

 private:
  std::mutex mutex_;
  unique_fd fd_;
  std::filesystem::path file_;
  MarkUse use_;
  bool lost_ = false;
};

// Takes the session's mark for this process (see above: a taker that made
// the file waits kFreshMarkGrace first). Fails while another holds it: for
// a run with "This session is already running or changing state", for a
// removal with "Another removal of this session is under way" when a
// removal holds it, else "Session process has not finished stopping".
Result<std::shared_ptr<SessionRunnerMark>, std::string> take_session_runner_mark(
    const std::filesystem::path& sessions_file, std::string_view session_id, MarkUse use,
    std::chrono::milliseconds fresh_grace = kFreshMarkGrace);

}  // namespace velorin
