/*
 * Builds a repository with the real git, its configuration pointing at scripts, and reads back
 * which of them ran. The order of the steps matters: commits, submodule, worktree and signature
 * come first, then the changed files, and the configuration last, because git would otherwise
 * start the scripts during the setup. Each script appends its name to one marker file, which
 * programs_that_ran() splits into names. The setup and read_with_plain_git() share one
 * environment, so the user's own git configuration plays no part in either.
 */
#include "support/hostile_repo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "platform/proc.h"
#include "support/temp_dir.h"

namespace velorin::testing {
namespace {

namespace fs = std::filesystem;

// The fixed identity and dates let commits work without a configured user and keep the clock out
// of them. HOME lies under the test's folder, so no personal configuration is read.
EnvPairs setup_env(const fs::path& folder) {
  return {{"HOME", (folder / "setup-home").string()},
          {"XDG_CONFIG_HOME", (folder / "setup-home" / ".config").string()},
          {"GIT_CONFIG_NOSYSTEM", "1"},
          {"GIT_AUTHOR_NAME", "Ann"},
          {"GIT_AUTHOR_EMAIL", "ann@example.test"},
          {"GIT_COMMITTER_NAME", "Ann"},
          {"GIT_COMMITTER_EMAIL", "ann@example.test"},
          {"GIT_AUTHOR_DATE", "2026-01-02T03:04:05+00:00"},
          {"GIT_COMMITTER_DATE", "2026-01-02T03:04:05+00:00"},
          {"LC_ALL", "C"}};
}

// Runs one git command and gives its output without the final newline, so that an id can be used
// directly as an argument. Failures are noted with EXPECT, which does not stop the setup; a
// command that could not be run gives an empty string. The list of arguments must not be empty, as
// the message names the first.
std::string git(const fs::path& root, const fs::path& folder,
                const std::vector<std::string>& args) {
  auto run = run_with_timeout("git", args, folder, setup_env(root), std::chrono::seconds(60));
  EXPECT_TRUE(run.ok()) << (run.ok() ? "" : run.error().message());
  if (!run.ok()) return {};
  EXPECT_EQ(run->code, 0) << "git " << args.front() << ": " << run->stderr_text;
  std::string out = run->stdout_text;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// A file whose modification time lies ahead of the index's, so that git
// must read it to know whether it changed; its size stays the same.
void touch_later(const fs::path& file, std::string_view bytes) {
  write_file(file, bytes);
  // Counting from the time just written keeps the file's time apart from the one in the index,
  // even when the whole setup takes less than a second.
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(30));
}

}  // namespace

// The folder must be fresh: a second build in the same place fails, since the branch and the
// worktree exist already and there is nothing new to commit.
HostileRepo make_hostile_repo(const fs::path& folder) {
  HostileRepo r;
  r.markers = folder / "programs-that-ran";
  const fs::path bin = folder / "hostile-bin";
  fs::create_directories(bin);
  fs::create_directories(folder / "setup-home");
  // One script per program, each noting its name and passing its input on.
  const auto program = [&](const std::string& name) {
    const fs::path file = bin / name;
    // For the name "gpg" this writes hostile-bin/gpg, which appends the line "gpg" to the marker
    // file. Asking for the same name again rewrites the same script.
    write_file(file, "#!/bin/sh\necho " + name + " >> '" + r.markers.string() + "'\ncat\n");
    fs::permissions(file, fs::perms::owner_all);
    return file.string();
  };

  // A new repository at `path` whose one commit `subject` holds `files`.
  const auto committed = [&](const fs::path& path,
                             const std::vector<std::pair<std::string, std::string>>& files,
                             const std::string& subject) {
    fs::create_directories(path);
    // The branch name is set here because the signed commit is later stored under refs/heads/main,
    // whatever git's default branch is.
    git(folder, path, {"init", "-q", "-b", "main"});
    for (const auto& [name, bytes] : files) write_file(path / name, bytes);
    git(folder, path, {"add", "-A"});
    git(folder, path, {"commit", "-q", "-m", subject});
    return path;
  };

  // The submodule's own repository, with a filter named in its attributes.
  const fs::path sub_source = committed(
      folder / "sub-source",
      {{".gitattributes", "*.txt filter=subfilter\n"}, {"s.txt", "sub 1\n"}, {"t.txt", "sub 2\n"}},
      "sub");

  // The attributes already name the filter "evil", but git leaves content unchanged while a filter
  // has no configured command, so the commit holds these exact bytes.
  const fs::path repo = committed(folder / "repo",
                                  {{".gitattributes", "*.txt filter=evil diff=evil\n"},
                                   {"a.txt", "aaa\n"},
                                   {"b.txt", "bbb\n"},
                                   {"c.md", "ccc\n"},
                                   {"d.cfg", "ddd\n"}},
                                  "first");
  // Git refuses by default to clone a submodule from a local path. The -c option lifts that for
  // this one command and leaves nothing in the repository's configuration.
  git(folder, repo,
      {"-c", "protocol.file.allow=always", "submodule", "add", "-q", sub_source.string(), "sub"});
  git(folder, repo, {"commit", "-q", "-m", "sub"});
  r.worktree = folder / "feature";
  git(folder, repo, {"worktree", "add", "-q", "-b", "feature", r.worktree.string()});

  // The last commit carries a signature, which a log that shows signatures
  // hands to the configured gpg program.
  std::string commit = git(folder, repo, {"cat-file", "commit", "HEAD"}) + "\n";
  // The first empty line ends the commit's headers. Inserting one character further on puts the
  // signature after the last header's newline and before the empty line. The signature's own lines
  // start with a space, which marks them as a continuation; even its blank line has one, so it
  // does not end the headers early.
  const std::size_t body = commit.find("\n\n");
  commit.insert(body + 1,
                "gpgsig -----BEGIN PGP SIGNATURE-----\n \n iQEzBAABCAAdFiEE\n "
                "-----END PGP SIGNATURE-----\n");
  // The six characters replaced are two newlines, "sub" and a newline. The last of them is there
  // only because the newline that git() strips was added back above.
  commit.replace(commit.find("\n\nsub\n"), 6, "\n\nsigned\n");
  write_file(folder / "signed-commit", commit);
  // Writes the edited text as a commit object and gets its id; no branch points at it yet.
  r.head =
      git(folder, repo, {"hash-object", "-t", "commit", "-w", (folder / "signed-commit").string()});
  // The new commit takes the place of the "sub" commit instead of following it. Tree and parent
  // are the same, so the index still matches, while the feature branch stays on the unsigned
  // commit.
  git(folder, repo, {"update-ref", "refs/heads/main", r.head});
  r.subject = "signed";

  // Changes git has to read through the filters: a.txt modified at its
  // size, the others touched with their content kept.
  touch_later(repo / "a.txt", "AAA\n");
  touch_later(repo / "b.txt", "bbb\n");
  touch_later(repo / "c.md", "ccc\n");
  touch_later(repo / "d.cfg", "ddd\n");
  // The submodule gets the same pair of cases: one file changed at its old size, one only touched.
  touch_later(repo / "sub" / "s.txt", "SUB 1\n");
  touch_later(repo / "sub" / "t.txt", "sub 2\n");

  // Last, the configuration: from here on a plain git starts programs.
  write_file(folder / "attributes", "*.cfg filter=fromattributesfile\n");
  // The three attribute sources cover different endings: the committed file *.txt, this one *.md
  // and the configured attributes file *.cfg. A marker thus tells which source led git to the
  // program.
  write_file(repo / ".git" / "info" / "attributes", "*.md filter=frominfo\n");
  fs::create_directories(folder / "hooks");
  for (const char* hook : {"post-checkout", "post-index-change", "reference-transaction",
                           "pre-auto-gc", "post-commit"}) {
    // All hooks are copies of one script, so whichever of them runs is noted as "hook".
    fs::copy_file(program("hook"), folder / "hooks" / hook);
  }
  // Git puts the file's path in place of %f, an argument the scripts ignore. "required" turns a
  // failing filter into an error, where git would otherwise go on with the unfiltered content. The
  // pager entries are set per command, for status and log, beside the pager itself.
  const std::vector<std::pair<std::string, std::string>> config = {
      {"filter.evil.clean", program("clean") + " %f"},
      {"filter.evil.smudge", program("smudge") + " %f"},
      {"filter.evil.required", "true"},
      {"filter.frominfo.process", program("process")},
      {"filter.fromattributesfile.clean", program("attributesfile-clean")},
      {"core.attributesFile", (folder / "attributes").string()},
      {"diff.evil.textconv", program("textconv")},
      {"diff.external", program("external-diff")},
      {"core.fsmonitor", program("fsmonitor")},
      {"core.hooksPath", (folder / "hooks").string()},
      {"core.pager", program("pager")},
      {"pager.status", "true"},
      {"pager.log", "true"},
      {"log.showSignature", "true"},
      {"gpg.program", program("gpg")},
      {"gpg.ssh.program", program("gpg-ssh")},
      {"gpg.x509.program", program("gpgsm")},
      {"core.sshCommand", program("ssh")},
      {"core.askPass", program("askpass")},
      {"credential.helper", program("credential")},
      {"core.editor", program("editor")},
      {"protocol.ext.allow", "always"},
      {"remote.origin.url", "ext::" + program("ext")},
  };
  for (const auto& [key, value] : config) git(folder, repo, {"config", key, value});
  // A submodule has its own configuration, so this must run inside it; set in the outer
  // repository, the filter would not be found for the submodule's files.
  git(folder, repo / "sub", {"config", "filter.subfilter.clean", program("submodule-clean")});
  git(folder, repo / "sub", {"config", "filter.subfilter.required", "true"});

  // Links are resolved only now, because canonical() needs the paths to exist.
  r.repo = fs::canonical(repo);
  r.worktree = fs::canonical(r.worktree);
  return r;
}

std::vector<std::string> programs_that_ran(const HostileRepo& repo) {
  std::vector<std::string> names;
  // The marker file appears with the first script that runs, so its absence means none did.
  if (!fs::exists(repo.markers)) return names;
  const std::string text = read_file(repo.markers);
  std::size_t at = 0;
  while (at < text.size()) {
    // "clean\ngpg\n" gives "clean" and "gpg"; a program that ran twice is listed twice. A last
    // line without a newline still counts and ends the loop.
    const std::size_t end = text.find('\n', at);
    names.push_back(text.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return names;
}

std::string read_with_plain_git(const HostileRepo& repo) {
  // The marker file lies directly in the build folder, so its parent leads back to the same setup
  // home.
  const fs::path folder = repo.markers.parent_path();
  auto status = run_with_timeout("git", {"status", "--porcelain=v2", "--branch"}, repo.repo,
                                 setup_env(folder), std::chrono::seconds(60));
  EXPECT_TRUE(status.ok());
  (void)run_with_timeout("git", {"log", "-1", "--format=%H"}, repo.repo, setup_env(folder),
                         std::chrono::seconds(60));
  // Unlike git(), this keeps the final newline. The log's output is dropped, as it runs only for
  // the programs it starts.
  return status.ok() ? status->stdout_text : std::string();
}

}  // namespace velorin::testing
