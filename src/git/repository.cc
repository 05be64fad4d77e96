/*
 * Turns a folder the user names into canonical paths that can be compared: a checkout's top-level
 * folder with its common git folder, or the folder alone. The given path is resolved on disk
 * first, git is then asked from there with rev-parse, and the paths git prints are resolved again.
 * check_git_folder probes with start_git and goes on to repository_root only when git exits with
 * 0.
 */
#include "git/repository.h"

#include <system_error>

#include "base/i18n.h"
#include "base/os_error.h"
#include "base/text.h"
#include "git/run_git.h"
#include "platform/file_kind.h"

namespace velorin {

namespace fs = std::filesystem;

Result<fs::path, std::string> canonical_folder(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  // A path that does not exist fails here too, so success means something was there at the time of
  // the call.
  if (ec) return Err{os_error_text(ec.value())};
  return canonical;
}

Result<fs::path, std::string> absolute_git_path(const fs::path& git, const fs::path& folder,
                                                const std::string& option) {
  auto out = git_in(git, folder, {"rev-parse", "--path-format=absolute", option});
  if (!out) return Err{std::move(out.error())};
  // A view into *out, which has to stay alive and unmoved until `printed` has copied the bytes.
  std::string_view text = *out;
  // Only git's own line end goes, so a folder name that ends in a newline keeps it: "/a\n\n"
  // becomes "/a\n".
  if (text.ends_with('\n')) text.remove_suffix(1);
  while (text.ends_with('\r')) text.remove_suffix(1);
  // The bytes as git printed them: a path need not be UTF-8.
  const fs::path printed{std::string(text)};
  auto canonical = canonical_folder(printed);
  if (!canonical) {
    return Err{translate("Cannot open repository path {}: {}", printed, canonical.error())};
  }
  return std::move(*canonical);
}

Result<FolderToLink, std::string> repository_root(const fs::path& git, const fs::path& folder) {
  auto canonical = canonical_folder(folder);
  if (!canonical) {
    return Err{translate("Cannot open repository folder {}: {}", folder, canonical.error())};
  }
  if (!is_folder_following_links(*canonical)) {
    return Err{translate("Repository folder is not a directory: {}", *canonical)};
  }
  // Inside a bare repository or a git folder, git exits with 0 and prints "false", so the text has
  // to be read as well as the status.
  auto inside = git_in(git, *canonical, {"rev-parse", "--is-inside-work-tree"});
  if (!inside) return Err{std::move(inside.error())};
  if (trim_unicode(lossy_utf8(*inside)) != "true") {
    return Err{translate("Choose an existing local Git checkout, not a bare repository.")};
  }
  // The folder may lie deep in the checkout: for /r/src in a main checkout this gives /r, and the
  // next call /r/.git.
  auto top = absolute_git_path(git, *canonical, "--show-toplevel");
  if (!top) return Err{std::move(top.error())};
  auto common = absolute_git_path(git, *canonical, "--git-common-dir");
  if (!common) return Err{std::move(common.error())};
  return FolderToLink{std::move(*top), std::move(*common)};
}

Result<FolderToLink, std::string> check_git_folder(const fs::path& folder,
                                                   const std::optional<fs::path>& git) {
  auto canonical = canonical_folder(folder);
  if (!canonical) return Err{translate("Cannot open folder {}: {}", folder, canonical.error())};
  if (!is_folder_following_links(*canonical)) return Err{translate("Not a folder: {}", *canonical)};
  const FolderToLink plain{*canonical, std::nullopt};
  if (!git) return plain;

  // start_git and not git_in, since the exit status and standard error are needed to tell a plain
  // folder from a failure.
  auto run = start_git(*git, *canonical, {"rev-parse", "--is-inside-work-tree"});
  if (!run) return Err{translate("Cannot run Git in {}: {}", *canonical, run.error())};
  if (run->code != 0) {
    const std::string err = lossy_utf8(run->stderr_text);
    // git speaks English here whatever the user's locale (LC_ALL=C).
    if (err.find("not a git repository") != std::string::npos) return plain;
    return Err{translate("Git could not read {}: {}", *canonical, trim_unicode(err))};
  }
  // An answer of "false" also arrives here and is refused there, so a bare repository is an error
  // and not a plain folder.
  return repository_root(*git, *canonical);
}

Result<FolderToLink, std::string> check_git_folder(const fs::path& folder) {
  return check_git_folder(folder, find_git());
}

}  // namespace velorin
