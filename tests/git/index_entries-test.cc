#include "git/index_entries.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "git/git_fixture.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::GitFixture;

class IndexEntries : public GitFixture {
 protected:
  struct Made {
    std::string index;
    std::size_t hash_size = 0;
  };

  // An index written by git in a new repository of object format `format`,
  // in index version `version`: a.txt (skip-worktree, a flag of the second
  // kind, when `extended`), a path longer than an entry's length field can
  // give, and, unless `mode` is 0, the entry "sub" written as a submodule
  // (160000) and then given `mode` in place, as a hand-made index may.
  Made make_index(const std::string& name, const std::string& format, int version,
                  std::uint32_t mode, bool extended) {
    const fs::path repo = dir_ / name;
    fs::create_directories(repo);
    git(repo, {"init", "-q", "--object-format=" + format});
    testing::write_file(dir_ / "blob", "x\n");
    std::string blob = git(repo, {"hash-object", "-w", (dir_ / "blob").string()});
    if (!blob.empty()) blob.pop_back();
    std::string long_path = "long";
    while (long_path.size() <= 0xfff) long_path += "/" + std::string(200, 'x');
    std::vector<std::string> add{"update-index", "--add",
                                 "--cacheinfo",  "100644," + blob + ",a.txt",
                                 "--cacheinfo",  "100644," + blob + "," + long_path};
    if (mode != 0) {
      add.push_back("--cacheinfo");
      add.push_back("160000," + blob + ",sub");
    }
    git(repo, add);
    if (extended) git(repo, {"update-index", "--skip-worktree", "a.txt"});
    git(repo, {"update-index", "--index-version", std::to_string(version)});
    Made made{testing::read_file(repo / ".git" / "index"), blob.size() / 2};
    if (mode != 0 && mode != 0160000) {
      const std::string written("\0\0\xe0\0", 4);
      const std::size_t at = made.index.find(written);
      EXPECT_NE(at, std::string::npos);
      EXPECT_EQ(made.index.find(written, at + 1), std::string::npos);
      if (at == std::string::npos) return made;
      for (int i = 0; i < 4; ++i) made.index[at + i] = static_cast<char>(mode >> (24 - 8 * i));
    }
    return made;
  }
};

// In every index version and object format, past a path too long for its
// length field (and, in version 4, one that the next path is cut from), an
// entry is a submodule or a sparse folder by its mode's type bits alone.
TEST_F(IndexEntries, EntriesAreReadAsGitReadsThem) {
  struct Mode {
    const char* name;
    std::uint32_t mode;
    IndexSubmodules expected;
  } modes[] = {
      {"no submodule", 0, IndexSubmodules::none},
      {"160000", 0160000, IndexSubmodules::some},
      {"160644", 0160644, IndexSubmodules::some},
      {"160755", 0160755, IndexSubmodules::some},
      {"a sparse folder", 0040000, IndexSubmodules::some},
      {"a file's mode", 0100755, IndexSubmodules::none},
  };
  struct Form {
    std::string format;
    int version;
    bool extended;
  } forms[] = {{"sha1", 2, false},   {"sha1", 3, true},   {"sha1", 4, true},
               {"sha256", 2, false}, {"sha256", 3, true}, {"sha256", 4, false}};
  int made = 0;
  for (const Form& form : forms) {
    for (const Mode& mode : modes) {
      SCOPED_TRACE(form.format + " version " + std::to_string(form.version) + ", " + mode.name);
      const Made index = make_index("repo-" + std::to_string(++made), form.format, form.version,
                                    mode.mode, form.extended);
      ASSERT_FALSE(HasFailure());
      EXPECT_EQ(index_submodules(index.index, index.hash_size), mode.expected);
    }
  }
}

// What is not plainly the form git reads is left to git.
TEST_F(IndexEntries, AnIndexNotReadEntryByEntryIsUnknown) {
  const Made plain = make_index("plain", "sha1", 2, 0, false);
  ASSERT_EQ(index_submodules(plain.index, 20), IndexSubmodules::none);

  std::string unknown_version = plain.index;
  unknown_version[7] = 5;
  // Cut inside the long path, with a trailer's worth of bytes after the cut.
  const std::string cut = plain.index.substr(0, 12 + 62 + 16) + std::string(20, '\0');
  const fs::path split = dir_ / "split";
  fs::create_directories(split);
  git(split, {"init", "-q"});
  testing::write_file(split / "a.txt", "a\n");
  git(split, {"add", "a.txt"});
  git(split, {"update-index", "--split-index"});
  struct Case {
    const char* name;
    std::string index;
  } cases[] = {
      {"version 5", unknown_version},
      {"entries cut short", cut},
      {"no more than a header", plain.index.substr(0, 12 + 20)},
      {"another file", "not an index, though long enough to be one"},
      {"a split index", testing::read_file(split / ".git" / "index")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(index_submodules(c.index, 20), IndexSubmodules::unknown);
  }
}

// An entry of git's listing is a submodule by its mode's type bits, whatever
// the rest of the mode; one whose mode cannot be read is none of anything.
TEST(ReadStagedEntry, ReadsTheModeAndThePath) {
  struct Case {
    std::string field;
    std::optional<std::uint32_t> mode;
    std::string path;
    bool gitlink = false;
  } cases[] = {
      {"160000 0123 0\tsub", 0160000, "sub", true},
      {"160644 0123 0\tdeep/sub", 0160644, "deep/sub", true},
      {"167777 0123 0\tsub", 0167777, "sub", true},
      {"37760000 0123 0\tsub", 037760000, "sub", true},
      {"100644 0123 2\ta\tb", 0100644, "a\tb", false},
      {"120000 0123 0\tlink", 0120000, "link", false},
      {"170000 0123 0\tp", 0170000, "p", false},
      {"060000 0123 0\tp", 0060000, "p", false},
      {"0 0123 0\tp", 0u, "p", false},
      {"37777777777 0123 0\tp", 037777777777, "p", false},
      {"40000000000 0123 0\tp", std::nullopt, ""},
      {"16o000 0123 0\tsub", std::nullopt, ""},
      {" 160000 0123 0\tsub", std::nullopt, ""},
      {"160000\tsub", std::nullopt, ""},
      {"160000 0123 0 sub", std::nullopt, ""},
      {"", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    const std::optional<StagedEntry> entry = read_staged_entry(c.field);
    ASSERT_EQ(entry.has_value(), c.mode.has_value());
    if (!entry) continue;
    EXPECT_EQ(entry->mode, *c.mode);
    EXPECT_EQ(entry->path, c.path);
    EXPECT_EQ(is_gitlink_mode(entry->mode), c.gitlink);
  }
}

}  // namespace
}  // namespace velorin
