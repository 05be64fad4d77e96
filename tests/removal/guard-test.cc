/*
 * Checks which paths the removal guard lets through and the exact message for those it refuses.
 * GuardTest builds a small home on disk, guard() describes it to new_removal_guard, and the tests
 * pass paths to check_trash_target or check_edit_target. The two differ on links: a Trash target
 * is judged where the link lies, an edit target at the file it leads to. removal_target_allowed
 * picks between them by the kind of removal. The last test is separate and covers the text that
 * names an entry's owner.
 */
#include "removal/guard.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// A home with the shared skills folder, two agent homes, a harness folder,
// a project root and a folder outside home.
class GuardTest : public ::testing::Test {
 protected:
  // root is made canonical because the temporary folder may itself be reached through a link. The
  // edit check returns canonical paths, and the expected texts are built from root and home, so
  // they would not match otherwise.
  GuardTest() : root(fs::canonical(dir.path())), home(root / "home") {
    fs::create_directories(home / ".agents/skills/shared");
    fs::create_directories(home / ".claude/skills");
    fs::create_directories(home / ".codex");
    fs::create_directories(home / "velorin/skills/own");
    fs::create_directories(home / "code/proj/src");
    fs::create_directories(root / "outside");
    write_file(home / "code/proj/notes.txt", "n");
    write_file(home / "velorin/velorin.toml", "format = 1\n");
    write_file(root / "outside/settings.json", "{}");
  }

  // An empty harness name is passed on as an empty path. Joined to home it would name the home
  // folder itself, which is a different case from having no harness folder.
  RemovalGuard guard(std::string harness = "velorin", std::string project = "code/proj") const {
    return new_removal_guard(home, harness.empty() ? fs::path() : home / harness, {home / project},
                             {home / ".claude", home / ".codex"});
  }

  // The message of a refused target, or "ok: <path>" for an allowed one.
  static std::string outcome(const Result<fs::path, std::string>& r) {
    // Puts both results into one string, so a table row can expect either an allowed path or a
    // refusal and a mismatch prints in full.
    return r ? "ok: " + r->string() : r.error();
  }

  // The order of these members matters: root is computed from dir and home from root while the
  // object is built.
  TempDir dir;
  fs::path root;
  fs::path home;
};

TEST_F(GuardTest, TrashTargets) {
  // The link lies in an agent's skills folder and leads into the harness folder. The link may go,
  // while its target velorin/skills/own is refused further down.
  fs::create_symlink(home / "velorin/skills/own", home / ".claude/skills/own");
  fs::create_symlink(home / "gone", home / ".claude/skills/dangling");
  fs::create_directories(home / ".codex/rules");
  const std::string h = home.string();
  struct Case {
    std::string path;
    std::string expected;
  };
  // A protected folder has three zones: code/proj itself is refused as a root, code is refused
  // because it contains that root, and code/proj/notes.txt inside it is allowed. The home counts
  // as outside itself, since only what lies below it qualifies. A ".." in the middle is resolved
  // and a closing slash dropped, but a path that ends in ".." or is just "/" names no entry and is
  // refused.
  const Case cases[] = {
      {h + "/.agents/skills",
       h + "/.agents/skills is a harness root; Velorin removes entries inside it, never the folder "
           "itself"},
      {h + "/.agents",
       h + "/.agents contains the harness root " + h + "/.agents/skills; Velorin never removes it"},
      {h + "/.agents/skills/shared", "ok: " + h + "/.agents/skills/shared"},
      // An agent home names its first protected subfolder, not itself.
      {h + "/.claude",
       h + "/.claude contains the harness root " + h + "/.claude/skills; Velorin never removes it"},
      {h + "/.codex/rules",
       h + "/.codex/rules is a harness root; Velorin removes entries inside it, never the folder "
           "itself"},
      {h + "/code/proj",
       h + "/code/proj is a harness root; Velorin removes entries inside it, never the folder "
           "itself"},
      {h + "/code",
       h + "/code contains the harness root " + h + "/code/proj; Velorin never removes it"},
      {h + "/code/proj/notes.txt", "ok: " + h + "/code/proj/notes.txt"},
      {h + "/code/proj/src/", "ok: " + h + "/code/proj/src"},
      // A link is judged where it lies, not where it leads.
      {h + "/.claude/skills/own", "ok: " + h + "/.claude/skills/own"},
      {h + "/.claude/skills/dangling", "ok: " + h + "/.claude/skills/dangling"},
      {h + "/velorin/skills/own",
       h + "/velorin/skills/own is part of the Velorin repo; change it there instead"},
      {h + "/velorin", h + "/velorin is part of the Velorin repo; change it there instead"},
      {h, h + " is outside your home folder; Velorin only removes things inside it"},
      {root.string() + "/outside/settings.json",
       root.string() +
           "/outside/settings.json is outside your home folder; Velorin only removes things inside "
           "it"},
      {h + "/code/../code/proj/notes.txt", "ok: " + h + "/code/proj/notes.txt"},
      {h + "/code/proj/..", h + "/code/proj/.. does not name a file or folder"},
      {"/", "/ does not name a file or folder"},
      {h + "/missing/x", h + "/missing/x no longer exists"},
      {h + "/code/nothing", h + "/code/nothing no longer exists"},
      {"code/proj/notes.txt", "code/proj/notes.txt is not an absolute path"},
      {"", " is not an absolute path"},
  };
  const RemovalGuard g = guard();
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(check_trash_target(g, c.path)), c.expected) << c.path;
  }
}

TEST_F(GuardTest, AFolderHoldingTheHarnessFolderIsRefused) {
  // Puts the harness folder one level deeper, so that a folder holding it can be a target without
  // being the home. work holds no project root, so the message has to come from the harness
  // folder.
  fs::create_directories(home / "work/velorin");
  const RemovalGuard g = guard("work/velorin");
  EXPECT_EQ(check_trash_target(g, home / "work").error(),
            (home / "work").string() + " contains the Velorin repo; Velorin never removes it");
}

TEST_F(GuardTest, NamesThatDifferOnlyInLetterCaseAreOtherFolders) {
  // Beside the home, the harness folder and the project root, folders whose
  // names differ from theirs only in letter case.
  write_file(root / "Home/notes.txt", "n");
  write_file(home / "Velorin/notes.txt", "n");
  write_file(home / "Code/proj/notes.txt", "n");
  const std::string r = root.string();
  const std::string h = home.string();
  struct Case {
    std::string path;
    std::string expected;
  };
  // Home/notes.txt is outside although home is not, and Velorin and Code/proj may go although
  // velorin and code/proj are protected. The last row is the counter-check: the real harness
  // folder is still refused.
  const Case cases[] = {
      {r + "/Home/notes.txt",
       r + "/Home/notes.txt is outside your home folder; Velorin only removes things inside it"},
      {r + "/Home", r + "/Home is outside your home folder; Velorin only removes things inside it"},
      {h + "/Velorin", "ok: " + h + "/Velorin"},
      {h + "/Code/proj", "ok: " + h + "/Code/proj"},
      {h + "/velorin/velorin.toml",
       h + "/velorin/velorin.toml is part of the Velorin repo; change it there instead"},
  };
  const RemovalGuard g = guard();
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(check_trash_target(g, c.path)), c.expected) << c.path;
  }
  EXPECT_EQ(check_edit_target(g, root / "Home/notes.txt").error(),
            (root / "Home/notes.txt").string() +
                " is outside your home folder; Velorin only removes things inside it");
}

TEST_F(GuardTest, AnEmptyHarnessPathRefusesEverything) {
  // With no harness path the guard cannot tell what belongs to the repo, so it treats everything
  // as part of it. The same notes.txt is allowed in the table above when the harness folder is
  // known.
  const RemovalGuard g = guard("");
  const fs::path file = home / "code/proj/notes.txt";
  const std::string expected =
      file.string() + " is part of the Velorin repo; change it there instead";
  EXPECT_EQ(check_trash_target(g, file).error(), expected);
  EXPECT_EQ(check_edit_target(g, file).error(), expected);
  EXPECT_FALSE(removal_target_allowed(g, Removal::trash(file.string())));
}

TEST_F(GuardTest, RelativeTargetsAreRefusedBeforeTheDiskIsTouched) {
  // The relative path names a real file from the current folder.
  const fs::path before = fs::current_path();
  // The current folder belongs to the whole process, so it is put back before the results are
  // compared. While it is home, the relative path would find a real file, which shows that the
  // refusal rests on the form of the path.
  fs::current_path(home);
  const RemovalGuard g = guard();
  const auto trash = check_trash_target(g, "code/proj/notes.txt");
  const auto edit = check_edit_target(g, "code/proj/notes.txt");
  fs::current_path(before);
  EXPECT_EQ(trash.error(), "code/proj/notes.txt is not an absolute path");
  EXPECT_EQ(edit.error(), "code/proj/notes.txt is not an absolute path");
}

TEST_F(GuardTest, EditTargetsAreJudgedAtTheirCanonicalPath) {
  fs::create_directories(home / "dotfiles");
  write_file(home / "dotfiles/settings.json", "{}");
  // Three links in the same agent folder, with targets in the home, outside it and in the harness
  // folder. Only the first may be edited, because an edit changes the target and not the link.
  fs::create_symlink(home / "dotfiles/settings.json", home / ".claude/settings.json");
  fs::create_symlink(root / "outside/settings.json", home / ".claude/settings.local.json");
  fs::create_symlink(home / "velorin/velorin.toml", home / ".claude/into-repo.json");
  // Opening a pipe for reading can block until somebody writes to it, so a check that tried to
  // open the file could hang here. It has to be turned down as not being a regular file.
  ASSERT_EQ(::mkfifo((home / ".claude/fifo.json").c_str(), 0600), 0);
  const std::string h = home.string();
  struct Case {
    std::string path;
    std::string expected;
  };
  // An allowed target comes back as the real file, here dotfiles/settings.json, so that is the
  // path to edit. A refusal names the path that was asked for, which is the one the user knows.
  const Case cases[] = {
      {h + "/.claude/settings.json", "ok: " + h + "/dotfiles/settings.json"},
      {h + "/.claude/settings.local.json",
       h + "/.claude/settings.local.json is outside your home folder; Velorin only removes things "
           "inside it"},
      {h + "/.claude/into-repo.json",
       h + "/.claude/into-repo.json is part of the Velorin repo; change it there instead"},
      {h + "/.claude", h + "/.claude no longer exists"},  // a folder is no file to edit
      {h + "/.claude/fifo.json", h + "/.claude/fifo.json no longer exists"},
      {h + "/.claude/none.json", h + "/.claude/none.json no longer exists"},
  };
  const RemovalGuard g = guard();
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(check_edit_target(g, c.path)), c.expected) << c.path;
  }
}

TEST_F(GuardTest, OffersAreJudgedByTheirKindsCheck) {
  const RemovalGuard g = guard();
  write_file(home / ".claude/settings.json", "{}");
  const std::string file = (home / ".claude/settings.json").string();
  // The file holds neither Tempest hooks nor a tempest section, and both offers are still allowed.
  // This check judges the target only; whether there is something to remove is found out when the
  // plan is built.
  EXPECT_TRUE(removal_target_allowed(g, Removal::hooks(file, ".tempest", "Tempest")));
  EXPECT_TRUE(removal_target_allowed(g, Removal::block(file, "tempest", "rules")));
  EXPECT_TRUE(removal_target_allowed(g, Removal::trash(file)));
  // A folder can go to the Trash but is no file to edit.
  const std::string folder = (home / "code/proj/src").string();
  EXPECT_TRUE(removal_target_allowed(g, Removal::trash(folder)));
  EXPECT_FALSE(removal_target_allowed(g, Removal::hooks(folder, ".tempest", "Tempest")));
  EXPECT_FALSE(removal_target_allowed(g, Removal::block(folder, "tempest", "rules")));
}

TEST(OwnerLabel, NamesWhoPutTheEntryThere) {
  struct Case {
    Owner owner;
    std::optional<std::string> name;
    std::string expected;
  };
  // The name counts only for a third party. An unknown owner stays unknown even when a name is
  // given, and a third party without a name gets the same text.
  const Case cases[] = {
      {Owner::Velorin, std::nullopt, "Velorin"},
      {Owner::Project, std::nullopt, "this project"},
      {Owner::ThirdParty, "Tempest", "Tempest"},
      {Owner::ThirdParty, std::nullopt, "an unknown source"},
      {Owner::Unknown, "Tempest", "an unknown source"},
  };
  for (const auto& c : cases) EXPECT_EQ(owner_label(c.owner, c.name), c.expected);
}

}  // namespace
}  // namespace velorin
