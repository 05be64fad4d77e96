/*
 * Pins how a hook command or a skill entry gets its owner: Velorin, its own project, a third party
 * with a label, or unknown. The evidence is a dot-folder in the command or the target of a link,
 * and the name counts only when these settle nothing. Several tests fill a `Classifier` by hand
 * with fixed paths, while `BuiltFromTheDisk` lets `new_classifier` make one from real folders and
 * passes real links through `inspect_link`. Owners are compared as the text `describe` makes, so a
 * mismatch shows both owner and label.
 */
#include "scan/classifier.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

ItemOwner third_party(std::string label) {
  return {Owner::ThirdParty, std::move(label)};
}
const ItemOwner kUnknown{Owner::Unknown, std::nullopt};
const ItemOwner kVelorin{Owner::Velorin, std::nullopt};
const ItemOwner kProject{Owner::Project, std::nullopt};

// A missing label prints as "-", which keeps it apart from an empty one.
std::string describe(const ItemOwner& owner) {
  return std::string(json::enum_name(owner.owner)) + " " + owner.label.value_or("-");
}

TEST(Classifier, NameLabels) {
  struct Case {
    const char* name;
    std::optional<std::string> label;
  };
  // A tool's label needs its base followed directly by "-", so "geminis-x" fails at the "s".
  // "manage-nodeterm-canvas" and "get-linked-context" do not begin with the label they give: they
  // match as whole stems, and an added "-2" ends the match.
  const Case cases[] = {
      {"gemini-search.sh", "gemini"},
      {"Gemini-Search", "gemini"},  // lower-cased first
      {"gemini", std::nullopt},     // the base alone has no "-"
      {"gemini-", "gemini"},
      {"gemini.search-x", std::nullopt},  // the stem ends at the first dot
      {".gemini-x", std::nullopt},        // empty stem
      {"opencode-tools", "opencode"},     // from .config/opencode, the first row with it
      {"agent-browser-open", "agent-browser"},
      {"antigravity-x.md", "antigravity"},
      {"qwen-helper", "qwen"},
      {"pi-tools", std::nullopt},  // bases under 4 bytes never match
      {"t3-x", std::nullopt},
      {"roo-x", std::nullopt},
      {"amp-x", std::nullopt},
      {"ao-x", std::nullopt},
      {"geminis-x", std::nullopt},
      {"nodeterm-sync", "nodeterm"},
      {"manage-nodeterm-canvas.js", "nodeterm"},
      {"Get-Linked-Context", "nodeterm"},
      {"manage-nodeterm-canvas-2", std::nullopt},
      {"my-skill", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(name_label(c.name), c.label) << c.name;
  EXPECT_EQ(tool_prefix("cursor-rules"), "cursor");
  EXPECT_EQ(tool_prefix("Cursor-rules"), std::nullopt) << "takes a lower-cased stem";
}

// A home folder whose path holds pattern characters: unescaped, "a+b (1)"
// would match "aab 1" and miss itself.
TEST(Classifier, CommandsFindHomeDotFoldersLiterally) {
  TempDir dir;
  const fs::path home = dir / "Users/A+B (1)";
  // Only the part below the temporary folder changes its letter case.
  const std::string lower_home = (dir / "users/a+b (1)").string();
  // With no project folders and no harness, only the home pattern and the item's name can decide.
  // The paths are plain text here, and none of them is created.
  Classifier classifier{{}, std::nullopt, HomeFolderPattern(home)};
  struct Case {
    const char* name;
    std::string command;
    ItemOwner owner;
  };
  // The home folder may be written as "~", `$HOME`, `%USERPROFILE%` or in full, with either kind
  // of slash, and letter case is ignored. The label is the dot-folder's name in lower case, so
  // "/.Kiro_2-x/" gives "kiro_2-x". A slash must close that name. In the "AAB 1" and "(1)x" rows
  // the dot-folder is real enough, but it does not lie directly in this home, so the owner stays
  // unknown.
  const std::vector<Case> cases = {
      {"hook", "node ~/.gemini/hooks/x.js", third_party("gemini")},
      {"hook", "node " + home.string() + "/.gemini/hooks/x.js", third_party("gemini")},
      {"hook", "node " + lower_home + "/.Cursor/run.js", third_party("cursor")},
      {"hook", "NODE $HOME/.Kiro_2-x/run.js", third_party("kiro_2-x")},
      {"hook", "%USERPROFILE%\\.qwen\\hook.cmd", third_party("qwen")},
      {"hook", "node " + home.string() + "/" + ".gemini/", third_party("gemini")},
      {"hook", "node " + (dir / "Users/AAB 1").string() + "/.gemini/x.js", kUnknown},
      {"hook", "node " + (dir / "Users/A+B (1)x").string() + "/.gemini/x.js", kUnknown},
      {"hook", "node ~/gemini/x.js", kUnknown},                  // no dot-folder
      {"hook", "node ~/.gemini", kUnknown},                      // no "/" after the name
      {"hook", "node ~/.gem.ini/x", kUnknown},                   // "." is not a name character
      {"gemini-hook", "node /opt/x.js", third_party("gemini")},  // by name
      {"nodeterm-sync", "", third_party("nodeterm")},
      {"gemini-hook", "node ~/.cline/x.js", third_party("cline")},  // the command first
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(classify_command(classifier, c.name, c.command)), describe(c.owner))
        << c.command;
  }
  // The source holds the home in lower case with its "+" and parentheses escaped. The doubled
  // backslashes are C++ spelling for single ones.
  EXPECT_NE(classifier.pattern.source().find("a\\+b \\(1\\)"), std::string::npos)
      << classifier.pattern.source();
}

TEST(Classifier, HomeWithTrailingSlashAndSharedUse) {
  // If the trailing slash stayed in the pattern, it would ask for two slashes before ".t3" and
  // miss the command below. The label "t3" also shows that the four-byte minimum for names does
  // not apply to dot-folders.
  Classifier classifier{{}, std::nullopt, HomeFolderPattern("/home/me/")};
  // The compiled pattern serves several threads at once.
  std::vector<std::thread> threads;
  // Each thread writes only its own element and the vector keeps its size while they run, so the
  // strings need no lock.
  std::vector<std::string> labels(8);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    // `i` is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, i] {
      for (int n = 0; n < 200; ++n) {
        labels[i] = classify_command(classifier, "x", "/home/me/.t3/bin/run").label.value_or("");
      }
    });
  }
  // The labels may be read only after every thread has been joined.
  for (auto& t : threads) t.join();
  for (const auto& label : labels) EXPECT_EQ(label, "t3");
}

// Makes a link without touching the disk. With `resolves` false it stands for a broken link: the
// target text is there, but no resolved path, so an owner can come only from the text.
LinkInfo link_to(const std::string& target, bool resolves = true) {
  LinkInfo link{target, std::nullopt};
  if (resolves) link.resolved = fs::path(target);
  return link;
}

TEST(Classifier, EntriesByLinkTargetProjectAndName) {
  // Folders as new_classifier leaves them; nothing here touches the disk
  // except the project folder given, which does not exist and is compared
  // normalised.
  Classifier classifier{
      {{"/work/c", "c"}, {"/work/c/b", "b"}, {"/work/a", "a"}, {"/x/d", "d1"}, {"/X/D", "d2"}},
      fs::path("/users/me/harness"),
      HomeFolderPattern("/users/me")};
  // Normalised, this is "/work/a", the folder labelled "a" above. A link into it must therefore
  // count as the entry's own project when this project is given, and as third party "a" when none
  // is.
  const std::optional<fs::path> project_a = fs::path("/work/./a");
  struct Case {
    const char* what;
    const char* name;
    std::optional<LinkInfo> link;
    std::optional<fs::path> project;
    ItemOwner owner;
  };
  // The harness is tried before the project folders, and those before the name.
  // "/work/c/b/skills/x" lies in both "/work/c" and "/work/c/b", and the longer one gives "b".
  // "/x/d" and "/X/D" are equal when case is ignored, so the later row gives "d2". Without a link,
  // an entry in a project belongs to that project even when its name has a tool prefix; in a host
  // the name decides.
  const std::vector<Case> cases = {
      {"link into the harness", "x", link_to("/users/me/harness/skills/x"), std::nullopt, kVelorin},
      {"harness compared ignoring case", "x", link_to("/Users/Me/Harness/skills/x"), project_a,
       kVelorin},
      {"the harness folder itself", "x", link_to("/users/me/harness"), std::nullopt, kVelorin},
      {"broken link by its target", "x", link_to("/users/me/harness/gone", false), std::nullopt,
       kVelorin},
      {"harness prefix is not a component", "x", link_to("/users/me/harness2/x"), std::nullopt,
       kUnknown},
      {"into its own project", "x", link_to("/work/a/skills/x"), project_a, kProject},
      {"into another project", "x", link_to("/work/c/skills/x"), project_a, third_party("c")},
      {"the deeper project wins", "x", link_to("/work/c/b/skills/x"), project_a, third_party("b")},
      {"equal depth: the later folder", "x", link_to("/x/d/y"), std::nullopt, third_party("d2")},
      {"host link into a project", "x", link_to("/work/a/x"), std::nullopt, third_party("a")},
      {"link elsewhere, by name", "gemini-x", link_to("/opt/x"), project_a, third_party("gemini")},
      {"link elsewhere, unknown", "my-skill", link_to("/opt/x"), project_a, kUnknown},
      {"copied into a project", "gemini-x", std::nullopt, project_a, kProject},
      {"copied into a host", "my-skill", std::nullopt, std::nullopt, kUnknown},
      {"copied, with a tool prefix", "gemini-skill", std::nullopt, std::nullopt,
       third_party("gemini")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(classify_entry(classifier, c.name, c.link, c.project)), describe(c.owner))
        << c.what;
  }
}

TEST(Classifier, BuiltFromTheDisk) {
  TempDir dir;
  const fs::path home = dir / "home";
  const fs::path harness = dir / "harness";
  fs::create_directories(harness / "skills/review");
  fs::create_directory_symlink(harness, dir / "harness-link");
  fs::create_directories(dir / "roots/app/skills/build");
  fs::create_directories(home / ".claude/skills");

  // The harness is given through its link, and of the two roots only the first exists.
  Classifier classifier =
      new_classifier(home, dir / "harness-link", {dir / "roots/app", dir / "roots/gone/"});
  EXPECT_EQ(classifier.harness, fs::canonical(harness));
  ASSERT_EQ(classifier.folders.size(), 2u);
  // An existing root is stored with its links resolved. A missing one cannot be resolved, so it
  // keeps the given path without the trailing slash, which would otherwise leave its last
  // component, and so its label, empty.
  EXPECT_EQ(classifier.folders[0].path, fs::canonical(dir / "roots/app"));
  EXPECT_EQ(classifier.folders[0].label, "app");
  EXPECT_EQ(classifier.folders[1].path, dir / "roots/gone");
  EXPECT_EQ(classifier.folders[1].label, "gone");
  // A missing harness leaves the field unset instead of keeping a path that entries could match.
  EXPECT_EQ(new_classifier(home, dir / "missing", {}).harness, std::nullopt);
  EXPECT_EQ(new_classifier(home, "", {}).harness, std::nullopt);

  // A skill linked from the harness through the harness folder's link.
  const fs::path linked = home / ".claude/skills/review";
  fs::create_directory_symlink(dir / "harness-link/skills/review", linked);
  const fs::path from_project = home / ".claude/skills/build";
  fs::create_directory_symlink(dir / "roots/app/skills/build", from_project);
  const fs::path copied = home / ".claude/skills/copy";
  fs::create_directories(copied);
  // Passes no project, so entries are judged as a host's own. `ASSERT_TRUE` needs a function that
  // returns void, so this lambda has to use `EXPECT_TRUE`.
  auto owner_of = [&](const fs::path& entry) {
    auto link = inspect_link(entry);
    EXPECT_TRUE(link.ok());
    return describe(classify_entry(classifier, entry.filename().string(), *link, std::nullopt));
  };
  EXPECT_EQ(owner_of(linked), describe(kVelorin));
  EXPECT_EQ(owner_of(from_project), describe(third_party("app")));
  // A plain folder offers no link to follow, and "copy" carries no tool prefix.
  EXPECT_EQ(owner_of(copied), describe(kUnknown));
}

TEST(Classifier, DeepestContainer) {
  // The result is an index into this list. "/a/b/c" lies in entries 0, 1 and 2; the last two tie
  // at two components, so 2 wins. Entry 3 is deeper than that path and cannot contain it.
  const std::vector<fs::path> folders = {"/a", "/a/b", "/A/B", "/a/b/c/d", "/z"};
  EXPECT_EQ(deepest_container(folders, "/a/b/c"), 2u);  // equal depth: the later one
  EXPECT_EQ(deepest_container(folders, "/a/x"), 0u);
  EXPECT_EQ(deepest_container(folders, "/a/b/c/d/e"), 3u);
  EXPECT_EQ(deepest_container(folders, "/y"), std::nullopt);
  EXPECT_EQ(deepest_container(std::vector<fs::path>{}, "/a"), std::nullopt);
}

}  // namespace
}  // namespace velorin
