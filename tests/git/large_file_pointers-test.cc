/*
 * Tests two things: reading a line of git's porcelain v2 status into a touched entry, and naming
 * the object of a large file's pointer without running the large-file filter. The line reader gets
 * a table of hand-written lines and needs no repository. The other tests build real repositories
 * with git-lfs through LargeFileFixture and hold the results against git's own answers. The count
 * of changed files is checked both through git_folder_state in this process and through the report
 * of the whole program, so the two have to agree.
 */
#include "git/large_file_pointers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "base/json/json.h"
#include "git/git_state.h"
#include "git/large_file_fixture.h"
#include "git/scan_report.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;

// Stand for object names of the two lengths git uses, 40 hex digits for SHA-1 and 64 for SHA-256.
// kSha256 serves as a content hash too, in the pointer test below.
const std::string kSha1(40, 'a');
const std::string kSha256(64, 'b');

// The accepted lines have XY ".M" and the same mode in all three places, so the index equals HEAD
// and just the work tree may differ. The refused ones each break one such condition: "MM" has a
// staged change as well, and a last mode of 100755 after two of 100644 is a change that no filter
// of contents could explain.
TEST(ReadTouchedEntry, TakesOnlyWhatNoFilterCouldHaveChanged) {
  // Builds an ordinary entry, type 1. The three modes are those of HEAD, the index and the work
  // tree, in that order; kSha1 then fills the place of HEAD's object and `object` that of the
  // index, which is the one the result must carry as index_object.
  const auto line = [](std::string_view xy, std::string_view sub, std::string_view modes,
                       const std::string& object, std::string_view path) {
    return "1 " + std::string(xy) + " " + std::string(sub) + " " + std::string(modes) + " " +
           kSha1 + " " + object + " " + std::string(path);
  };
  struct Case {
    const char* what;
    std::string line;
    std::optional<TouchedEntry> expected;
  } cases[] = {
      {"a file changed in the work tree",
       line(".M", "N...", "100644 100644 100644", kSha1, "a.bin"),
       TouchedEntry{"a.bin", kSha1, false}},
      {"an executable one, in a repository of SHA-256 names",
       line(".M", "N...", "100755 100755 100755", kSha256, "d/a b.bin"),
       TouchedEntry{"d/a b.bin", kSha256, false}},
      {"a quoted path",
       line(".M", "N...", "100644 100644 100644", kSha1, R"("\303\251t\303\251\t\"q\".bin")"),
       TouchedEntry{"\xc3\xa9t\xc3\xa9\t\"q\".bin", kSha1, false}},
      {"a submodule whose files changed", line(".M", "S.M.", "160000 160000 160000", kSha1, "sub"),
       TouchedEntry{"sub", kSha1, true}},
      {"staged too", line("MM", "N...", "100644 100644 100644", kSha1, "a.bin"), std::nullopt},
      {"deleted", line(".D", "N...", "100644 100644 000000", kSha1, "a.bin"), std::nullopt},
      {"a mode changed", line(".M", "N...", "100644 100644 100755", kSha1, "a.bin"), std::nullopt},
      {"a link", line(".M", "N...", "120000 120000 120000", kSha1, "a.bin"), std::nullopt},
      {"a submodule at another commit", line(".M", "SC..", "160000 160000 160000", kSha1, "sub"),
       std::nullopt},
      {"a submodule with untracked files", line(".M", "S.MU", "160000 160000 160000", kSha1, "sub"),
       std::nullopt},
      {"an object name that is none", line(".M", "N...", "100644 100644 100644", "xyz", "a.bin"),
       std::nullopt},
      {"quoting not read back", line(".M", "N...", "100644 100644 100644", kSha1, R"("a\q")"),
       std::nullopt},
      {"a rename", "2 .M N... 100644 100644 100644 " + kSha1 + " " + kSha1 + " R100 b\ta",
       std::nullopt},
      {"untracked", "? a.bin", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<TouchedEntry> entry = read_touched_entry(c.line);
    // Leaves the test on a mismatch, so that past the next line both optionals hold a value and
    // may be dereferenced.
    ASSERT_EQ(entry.has_value(), c.expected.has_value());
    if (!entry) continue;
    EXPECT_EQ(entry->path, c.expected->path);
    EXPECT_EQ(entry->index_object, c.expected->index_object);
    EXPECT_EQ(entry->submodule, c.expected->submodule);
  }
}

class HonestLargeFiles : public testing::LargeFileFixture {};

// A touched large file, at the top and in a submodule, maps back to the
// pointer committed without its filter running: nothing changed, as a plain
// git status says. A file whose content changed counts.
TEST_F(HonestLargeFiles, KeepTheirTrueCountOfChangedFiles) {
  // The scan's root is `projects`. The submodule's source repository is made outside it, so that
  // it is not a project of the scan itself.
  const fs::path projects = dir_ / "projects";
  const fs::path source = make_large_file_repo("source");
  write_file(source / "s.bin", std::string(4096, 's'));
  git(source, {"add", "-A"});
  commit(source, "a large file");

  fs::create_directories(projects);
  const fs::path top = make_large_file_repo("projects/top");
  write_file(top / "a.bin", std::string(4096, 'a'));
  write_file(top / "b.bin", std::string(4096, 'b'));
  git(top, {"add", "-A"});
  commit(top, "large files");
  // Git by default refuses to clone a submodule over the file protocol, so this one command allows
  // it.
  git(top, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", source.string(), "sub"});
  commit(top, "a submodule");
  // Shows that the filter ran when a.bin was added: HEAD holds a pointer, not the 4096 bytes.
  // Without that, the counts below would say nothing about large files. A result of 0 from rfind
  // at position 0 means the text starts with the prefix.
  ASSERT_EQ(git(top, {"show", "HEAD:a.bin"}).rfind("version https://git-lfs", 0), 0u);
  ASSERT_FALSE(HasFailure());
  touch(top / "a.bin");
  touch(top / "sub" / "s.bin");

  // Asks for the count three ways: from the library, from the program's report and from a plain
  // git status. The plain status comes last because it may write the new file times to the index,
  // after which a touched file no longer looks touched.
  const auto expect_changed = [&](std::uint32_t dirty) {
    auto state = git_folder_state("git", top);
    ASSERT_TRUE(state.ok()) << state.error();
    EXPECT_EQ(state->dirty, dirty);
    const json::Value report =
        testing::scan_json(dir_.path(), testing::settings_with_root(projects));
    const json::Value* project = testing::project_at(report, top);
    ASSERT_NE(project, nullptr) << json::to_compact(report);
    const json::Value* record = project->find("git");
    ASSERT_TRUE(record && record->is_object()) << json::to_compact(*project);
    // Compared as JSON text, so the report has to hold the number itself: a string "1" would keep
    // its quotes and differ.
    EXPECT_EQ(json::to_compact(*record->find("dirty")), std::to_string(dirty));
    // The count a plain git status gives, its filter running.
    EXPECT_EQ(read_git_status(git(top, {"status", "--porcelain=v2"}))->dirty, dirty);
  };
  {
    SCOPED_TRACE("touched only");
    expect_changed(0);
  }
  {
    SCOPED_TRACE("one changed");
    // 4095 bytes and one more make 4096, the size committed, so the size does not give the change
    // away and the content has to be looked at. a.bin and s.bin keep their contents, which leaves
    // a count of 1.
    write_file(top / "b.bin", std::string(4095, 'b') + "B");
    expect_changed(1);
  }
}

// The pointer is three lines, git-lfs's version line, the content's hash
// and its size, and is byte for byte the one git-lfs itself makes for the
// same content (the object names below compare every byte).
TEST_F(HonestLargeFiles, ThePointerIsGitLfsOwn) {
  const std::string pointer = large_file_pointer(kSha256, 12345);
  EXPECT_TRUE(pointer.starts_with("version https://git-lfs.github.com/")) << pointer;
  // This ending holds three line ends, the first of them closing the version line. With the count
  // of three below, nothing but that one line can stand before the hash.
  EXPECT_TRUE(pointer.ends_with("\noid sha256:" + kSha256 + "\nsize 12345\n")) << pointer;
  EXPECT_EQ(std::count(pointer.begin(), pointer.end(), '\n'), 3) << pointer;
  const fs::path repo = make_large_file_repo("repo");
  for (const std::string& content : {std::string("x"), std::string(300000, 'y')}) {
    SCOPED_TRACE(content.size());
    write_file(repo / "f.bin", content);
    // Given a path, hash-object applies the filters that .gitattributes names, so this is the
    // object name of the pointer and not of the raw content. The line end git prints is taken off
    // before comparing.
    std::string object = git(repo, {"hash-object", "f.bin"});
    if (!object.empty()) object.pop_back();
    std::uint64_t read = 0;
    // 40 is the length of the object names in this repository. `read` is set by the call and must
    // come to the full content size, 1 and then 300000.
    EXPECT_EQ(large_file_pointer_object(repo / "f.bin", 40, kMaxPointerFileBytes, read), object);
    EXPECT_EQ(read, content.size());
    // Past the bound it is not read.
    read = 0;
    // The bound is one byte less than the content: 0 for the first content, 299999 for the second.
    // The file is refused with no name and nothing added to `read`.
    EXPECT_EQ(large_file_pointer_object(repo / "f.bin", 40, content.size() - 1, read),
              std::nullopt);
    EXPECT_EQ(read, 0u);
  }
}

}  // namespace
}  // namespace velorin
