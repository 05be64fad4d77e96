/*
 * Builds the one command line and environment that git runs with, and turns the outcome into
 * results for callers. Everything passes through start_git, which hands the run to
 * run_with_timeout; the other runners differ in where the limits come from and in how failure is
 * reported. Only git_in treats an exit status other than 0 as an error, so callers of the others
 * have to look at the code themselves.
 */
#include "git/run_git.h"

#include <string_view>

#include "base/i18n.h"
#include "base/text.h"
#include "platform/folders.h"
#include "platform/login_path.h"

namespace velorin {
namespace {

// The underscore is part of the prefix: GIT_DIR is dropped, GITHUB_ACTIONS is kept.
bool is_git_variable(std::string_view name) {
  return name.starts_with("GIT_");
}

}  // namespace

std::optional<std::filesystem::path> find_git() {
  // Without a home folder no search is made, even when git is on PATH.
  const std::optional<std::filesystem::path> home = home_folder();
  if (!home) return std::nullopt;
  return find_tool("git", *home);
}

Result<RunOutput, RunError> start_git(const std::filesystem::path& git,
                                      const std::filesystem::path& folder,
                                      const std::vector<std::string>& args, const EnvPairs& config,
                                      std::chrono::milliseconds timeout,
                                      const GitOutputSink& on_stdout, std::uint64_t data_limit) {
  // Git takes these options only before the subcommand, so `args` follows them and may begin with
  // global options of its own. Settings given with -c outrank the repository's configuration files
  // and GIT_CONFIG_COUNT pairs.
  std::vector<std::string> argv{"--no-pager",
                                "-c",
                                "core.fsmonitor=false",
                                "-c",
                                "core.hooksPath=/dev/null",
                                "-c",
                                "log.showSignature=false"};
  argv.insert(argv.end(), args.begin(), args.end());
  // An empty GIT_ALLOW_PROTOCOL allows no transport, whereas an unset one would leave the choice
  // to the protocol settings in the configuration.
  EnvPairs env{
      {"GIT_OPTIONAL_LOCKS", "0"},
      {"GIT_TERMINAL_PROMPT", "0"},
      {"GIT_ALLOW_PROTOCOL", ""},
      {"GIT_NO_LAZY_FETCH", "1"},
      {"LC_ALL", "C"},
  };
  env.insert(env.end(), config.begin(), config.end());
  RunOptions options;
  options.drop_inherited = is_git_variable;
  options.keep_bytes = true;
  options.data_limit = data_limit;
  // Derived from the same bound as the line above: 512 MiB / 32 is 16 MiB, held at 8 MiB, while 64
  // MiB gives 2 MiB.
  options.stack_limit = git_stack_limit(data_limit);
  options.on_stdout = on_stdout;
  return run_with_timeout(git.native(), argv, folder, env, timeout, options);
}

Result<RunOutput, RunError> start_git_within(
    const GitBudget& budget, const std::filesystem::path& git, const std::filesystem::path& folder,
    const std::vector<std::string>& args, const EnvPairs& config, const GitOutputSink& on_stdout) {
  // Read once, so that the check and the time-out given to git use the same value.
  const std::chrono::milliseconds left = budget.left();
  if (left <= std::chrono::milliseconds::zero()) {
    return Err{RunError{RunErrorKind::TimedOut, 0, did_not_finish_message(git.native(), left)}};
  }
  return start_git(git, folder, args, config, left, on_stdout,
                   budget.data_limit().value_or(kGitDataLimit));
}

Result<RunOutput, std::string> run_git(const std::filesystem::path& git,
                                       const std::filesystem::path& folder,
                                       const std::vector<std::string>& args,
                                       const EnvPairs& config) {
  auto run = start_git(git, folder, args, config);
  if (!run) return Err{translate("Velorin could not run Git: {}", run.error())};
  return std::move(*run);
}

Result<std::string, std::string> git_in(const std::filesystem::path& git,
                                        const std::filesystem::path& folder,
                                        const std::vector<std::string>& args) {
  auto run = start_git(git, folder, args);
  if (!run) return Err{translate("Cannot run Git in {}: {}", folder, run.error())};
  // Standard output is dropped on this path, even if git printed part of an answer before failing.
  if (run->code != 0) {
    const std::string err = lossy_utf8(run->stderr_text);
    return Err{translate("Git could not read {}: {}", folder, trim_unicode(err))};
  }
  return std::move(run->stdout_text);
}

}  // namespace velorin
