#include "scan/findings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "scan/file_tree_hash.h"
#include "support/oversized_files.h"
#include "support/temp_dir.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

std::string checked_hash_of(const std::vector<HashInput>& inputs) {
  auto result = fingerprint(inputs);
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error());
  return result.ok() ? result.value() : std::string();
}

TEST(Fingerprint, KnownVectors) {
  EXPECT_EQ(checked_hash_of({text_input("error", "x")}),
            "8512a04c0bbd7d1451adc3d2209b6ab6ed9b92e315228a183de22e3fcf65f08d");
  EXPECT_EQ(checked_hash_of({}),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// The stored approvals depend on this exact layout: a text, a folder walked
// in byte order (B before a), with a link, a subfolder, an empty file,
// ".git", "target" and "node_modules" left out but "Target" kept, and a
// missing path. The digest was computed independently from the layout.
TEST(Fingerprint, FolderWalkLayout) {
  TempDir dir;
  fs::path p = dir / "p";
  write_file(p / "B", "bee");
  write_file(p / "a", "");
  fs::create_symlink("../elsewhere", p / "link");
  write_file(p / "sub/c", "see\n");
  write_file(p / ".git/HEAD", "ref: refs/heads/main\n");
  write_file(p / "node_modules/x/index.js", "module.exports = 1;\n");
  write_file(p / "target/y", "build output");
  write_file(p / "Target/z", "zed");
  std::vector<HashInput> inputs{text_input("title", "T1"), path_input(p, "p"),
                                path_input(dir / "gone", "m")};
  EXPECT_EQ(checked_hash_of(inputs),
            "c243959e8a22118b8546f5380f96bcf00a654b6427667a0f795e98bb1ae4782d");

  // Whatever the left-out folders hold, the fingerprint stays.
  write_file(p / ".git/HEAD", "ref: refs/heads/other\n");
  write_file(p / "target/y2", "more");
  fs::remove_all(p / "node_modules");
  EXPECT_EQ(checked_hash_of(inputs),
            "c243959e8a22118b8546f5380f96bcf00a654b6427667a0f795e98bb1ae4782d");
}

TEST(Fingerprint, WhatChangesTheHashAndWhatDoesNot) {
  TempDir dir;
  write_file(dir / "real.md", "one");
  write_file(dir / "other.md", "two");
  fs::create_symlink(dir / "real.md", dir / "link.md");
  const std::vector<HashInput> link{path_input(dir / "link.md", "l")};
  const std::vector<HashInput> missing{path_input(dir / "later.md", "l")};

  std::string link_before = checked_hash_of(link);
  std::string missing_before = checked_hash_of(missing);
  EXPECT_EQ(missing_before, checked_hash_of(missing))
      << "a missing path hashes the same every time";

  write_file(dir / "real.md", "changed");
  EXPECT_EQ(checked_hash_of(link), link_before) << "a link is hashed by its stored target";

  fs::remove(dir / "link.md");
  fs::create_symlink(dir / "other.md", dir / "link.md");
  EXPECT_NE(checked_hash_of(link), link_before) << "re-pointing the link changes the hash";

  write_file(dir / "later.md", "");
  EXPECT_NE(checked_hash_of(missing), missing_before) << "the file appearing changes the hash";

  // The label is part of the format.
  EXPECT_NE(checked_hash_of({text_input("a", "x")}), checked_hash_of({text_input("b", "x")}));
}

// A named pipe is never opened: the walk neither waits for a writer nor
// fails, and the other entries of the folder are still hashed.
TEST(Fingerprint, NamedPipeInAFolderNeitherHangsNorFailsTheWalk) {
  TempDir dir;
  fs::path folder = dir / "skill";
  write_file(folder / "SKILL.md", "first");
  ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
  const std::vector<HashInput> inputs{path_input(folder, "skill")};

  auto first = fingerprint(inputs);
  ASSERT_TRUE(first.ok()) << first.error();
  write_file(folder / "SKILL.md", "second");
  auto second = fingerprint(inputs);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_NE(first.value(), second.value());

  // The pipe itself as the input.
  EXPECT_TRUE(fingerprint({path_input(folder / "pipe", "p")}).ok());
}

// A file past the agents' file limit is not read at all: the fingerprint
// fails with the too-large text (the finding then shows as unreadable),
// at once and with little memory.
TEST(Fingerprint, AFileOfSeveralGiBIsTooLargeToHash) {
  TempDir dir;
  testing::make_sparse_file(dir / "skill/SKILL.md");
  const long peak = testing::peak_memory_kib();
  auto hash = fingerprint({path_input(dir / "skill", "skill")});
  EXPECT_LT(testing::peak_memory_kib() - peak, testing::kSmallMemoryKib);
  ASSERT_FALSE(hash.ok());
  EXPECT_EQ(hash.error(),
            (dir / "skill/SKILL.md").string() + ": the file is larger than the limit of 256 MiB");
}

// A folder is hashed up to its first entries by name: an entry past them
// no longer moves the fingerprint, and the finding says which folder is
// followed in part. Up to the limit every entry counts and nothing is said.
TEST(Fingerprint, AFolderIsHashedUpToItsFirstEntriesAndTheFindingSaysWhere) {
  auto entry_name = [](std::size_t n) {
    std::string digits = std::to_string(n);
    return "e" + std::string(5 - digits.size(), '0') + digits;
  };
  for (const std::size_t count : {kHashedFolderEntries, kHashedFolderEntries + 1}) {
    SCOPED_TRACE(count);
    TempDir dir;
    const fs::path folder = dir / "skills";
    fs::create_directories(folder);
    for (std::size_t n = 0; n < count; ++n) write_file(folder / entry_name(n), "x");
    auto record = [&] {
      FindingList list;
      PendingFinding pending;
      pending.subject = "skills";
      pending.category = FindingCategory::ProjectSkills;
      pending.detail = "detail";
      add_finding_path(pending, folder, "skills");
      record_finding(list, std::move(pending));
      return list.findings().at(0);
    };
    const Finding before = record();
    write_file(folder / entry_name(count - 1), "changed");
    const Finding after_last = record();
    write_file(folder / entry_name(0), "changed");
    const Finding after_first = record();

    const bool cut = count > kHashedFolderEntries;
    EXPECT_EQ(before.hash == after_last.hash, cut);
    EXPECT_NE(after_last.hash, after_first.hash);
    const std::string note =
        "\n\n" + folder.string() +
        " holds too many entries to follow whole: Velorin notices changes only "
        "in the first 4096 entries of each folder there, 65536 in all.";
    EXPECT_EQ(before.detail, cut ? "detail" + note : "detail");
  }
}

TEST(Fingerprint, LargeFileIsHashedWhole) {
  TempDir dir;
  std::string big(300 * 1024 + 7, 'q');
  write_file(dir / "big", big);
  std::string with_big = checked_hash_of({path_input(dir / "big", "f")});
  big.back() = 'r';
  write_file(dir / "big", big);
  EXPECT_NE(checked_hash_of({path_input(dir / "big", "f")}), with_big);
}

// Past its byte budget a list reads no more file content: the first file
// that does not fit, and every file after it, enter the fingerprint by
// their size and time of change, and the finding says which file was the
// first. What was read before it still counts byte for byte.
TEST(RecordFinding, PastTheByteBudgetFilesCountBySizeAndTimeAndTheFindingSaysWhere) {
  // Rewrites the file, keeping its time of change.
  auto rewrite = [](const fs::path& file, const std::string& content) {
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    write_file(file, content);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  };
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> change;
    bool moves_the_cut_fingerprint;
  };
  const Case cases[] = {
      {"a file read before the cut, same size and time",
       [&](const fs::path& skills) { rewrite(skills / "a", std::string(600 * 1024, 'b')); }, true},
      {"a file past the cut, same size and time",
       [&](const fs::path& skills) { rewrite(skills / "c", "dd"); }, false},
      {"a file past the cut grown", [](const fs::path& skills) { write_file(skills / "c", "ccc"); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path skills = dir / "skills";
    write_file(skills / "a", std::string(600 * 1024, 'a'));
    write_file(skills / "b", "");
    ASSERT_EQ(::truncate((skills / "b").c_str(), 600 * 1024), 0);  // sparse
    write_file(skills / "c", "cc");
    auto record = [&](std::uint64_t budget) {
      FindingList list;
      list.set_hash_budget(budget);
      PendingFinding pending;
      pending.subject = "skills";
      pending.category = FindingCategory::ProjectSkills;
      pending.detail = "detail";
      add_finding_path(pending, skills, "skills");
      record_finding(list, std::move(pending));
      return list.findings().at(0);
    };
    // A budget of no whole number of MiB is shown as it is, not rounded up
    // to more than was read.
    constexpr std::uint64_t kCutBudget = (1 << 20) + (100 << 10);
    const Finding whole = record(kStageHashBytes);
    const Finding cut = record(kCutBudget);
    EXPECT_EQ(whole.detail, "detail");
    EXPECT_EQ(cut.detail,
              "detail\n\n" + (skills / "b").string() +
                  " lies past the 1.09 MiB of file content Velorin reads here in one scan: it "
                  "notices "
                  "a change of this file, and of the files read after it, only by their size and "
                  "time of change.");
    EXPECT_NE(cut.hash, whole.hash);
    EXPECT_EQ(whole.hash, checked_hash_of({path_input(skills, "skills")}));

    c.change(skills);
    EXPECT_EQ(record(kCutBudget).hash != cut.hash, c.moves_the_cut_fingerprint);
    EXPECT_NE(record(kStageHashBytes).hash, whole.hash);
  }
}

// A file past the size read whole enters by its size and time of change
// whatever the list's budget, without spending it: the fingerprint is the
// same under every budget that reads the rest, and the finding names it.
TEST(RecordFinding, AFilePastTheWholeFileSizeCountsBySizeUnderEveryBudget) {
  TempDir dir;
  const fs::path skill = dir / "skill";
  write_file(skill / "SKILL.md", "---\ndescription: d\n---\n");
  write_file(skill / "big", "");
  ASSERT_EQ(::truncate((skill / "big").c_str(), off_t(kHashedFileBytes) + 1), 0);  // sparse
  write_file(skill / "small", std::string(1000, 's'));
  auto record = [&](std::uint64_t budget) {
    FindingList list;
    list.set_hash_budget(budget);
    PendingFinding pending;
    pending.subject = "skill";
    pending.category = FindingCategory::ProjectSkills;
    pending.detail = "detail";
    add_finding_path(pending, skill, "skill");
    record_finding(list, std::move(pending));
    return list.findings().at(0);
  };
  const Finding stage = record(kStageHashBytes);
  const Finding project = record(kProjectHashBytes);
  const Finding small = record(4096);
  EXPECT_EQ(stage.hash, project.hash);
  EXPECT_EQ(stage.hash, small.hash);
  EXPECT_EQ(stage.detail, "detail\n\n" + (skill / "big").string() +
                              " is larger than the 4 MiB Velorin reads of one file: it notices a "
                              "change of this file only by its size and time of change.");
  // Without a budget every file is read whole.
  EXPECT_NE(checked_hash_of({path_input(skill, "skill")}), stage.hash);
}

TEST(FindingIds, ScopeCategoryAndSubject) {
  struct Case {
    FindingScope scope;
    FindingCategory category;
    std::string subject;
    std::string id;
  };
  const Case cases[] = {
      {FindingScope::global(), FindingCategory::ScanError, "settings", "global|scanError|settings"},
      {FindingScope::global(Host::Codex), FindingCategory::ScanError, ".config/velorin/codex-homes",
       "global:codex|scanError|.config/velorin/codex-homes"},
      {FindingScope::project("~/src/app"), FindingCategory::ClaudeShadowsAgents, "CLAUDE.md",
       "project:~/src/app|claudeShadowsAgents|CLAUDE.md"},
      {FindingScope::foreign(".gemini"), FindingCategory::RetiredTool, ".gemini",
       "foreign:.gemini|retiredTool|.gemini"},
      // Nothing is escaped.
      {FindingScope::global(Host::Omp), FindingCategory::HostSetting, "a|b",
       "global:omp|hostSetting|a|b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(finding_id(c.scope, c.category, c.subject), c.id);
  }
}

TEST(FindingIds, OnlyTheFourMustFixCategoriesAreNotValidatable) {
  for (std::size_t i = 0; i < json::EnumNames<FindingCategory>::names.size(); ++i) {
    auto category = static_cast<FindingCategory>(i);
    bool must_fix =
        category == FindingCategory::VelorinDrift || category == FindingCategory::HarnessFormat ||
        category == FindingCategory::BrokenLink || category == FindingCategory::ScanError;
    EXPECT_EQ(category_validatable(category), !must_fix) << json::enum_name(category);
  }
}

PendingFinding pending(std::string subject, std::string title) {
  PendingFinding p;
  p.subject = std::move(subject);
  p.title = std::move(title);
  p.detail = "detail";
  p.scope = FindingScope::project("app");
  p.category = FindingCategory::ProjectSkills;
  p.severity = Severity::Warning;
  p.paths = {"/home/u/app/skills"};
  p.hash_inputs = {text_input("skills", "a,b")};
  p.removal = Removal::trash("/home/u/app/skills");
  return p;
}

TEST(RecordFinding, BuildsTheFindingAndTheFirstIdWins) {
  FindingList list;
  std::string id = record_finding(list, pending("skills", "first"));
  EXPECT_EQ(id, "project:app|projectSkills|skills");
  ASSERT_EQ(list.size(), 1u);
  const Finding& f = list.findings()[0];
  EXPECT_EQ(f.title, "first");
  EXPECT_EQ(f.severity, Severity::Warning);
  EXPECT_EQ(f.paths, std::vector<std::string>{"/home/u/app/skills"});
  EXPECT_EQ(f.hash, checked_hash_of({text_input("skills", "a,b")}));
  EXPECT_EQ(f.review, ReviewState::Unreviewed);
  EXPECT_TRUE(f.validatable);
  EXPECT_FALSE(f.validated_at.has_value());
  EXPECT_EQ(f.removal, Removal::trash("/home/u/app/skills"));

  EXPECT_EQ(record_finding(list, pending("skills", "second")), id);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.findings()[0].title, "first");
}

// Reading /proc/self/mem from its start fails with an I/O error, also for
// root: a file that cannot be read without relying on permission bits.
TEST(RecordFinding, UnreadableSubjectBecomesTheScanErrorOfTheSameSubject) {
  FindingList list;
  PendingFinding p = pending("skills", "App skills");
  p.hash_inputs.push_back(path_input("/proc/self/mem", "mem"));
  std::string id = record_finding(list, std::move(p));
  EXPECT_EQ(id, "project:app|scanError|skills");
  ASSERT_EQ(list.size(), 1u);
  const Finding& f = list.findings()[0];
  EXPECT_EQ(f.category, FindingCategory::ScanError);
  EXPECT_EQ(f.severity, Severity::Error);
  EXPECT_EQ(f.title, "Could not read what this finding is about: App skills");
  const std::string error = "/proc/self/mem: Input/output error (os error 5)";
  EXPECT_EQ(f.detail,
            "Velorin could not finish checking this, so the view may be incomplete. Fix the "
            "cause and scan again.\n\nError: " +
                error);
  EXPECT_EQ(f.hash, checked_hash_of({text_input("error", error)}));
  EXPECT_FALSE(f.validatable);
  EXPECT_FALSE(f.removal.has_value());
  EXPECT_EQ(f.paths, std::vector<std::string>{"/home/u/app/skills"});
}

TEST(DedupFindings, KeepsTargetOrderAndAppendsOnlyNewIds) {
  FindingList target, source;
  incomplete_finding(target, FindingScope::global(), "a", "A", "e1", {});
  incomplete_finding(target, FindingScope::global(), "b", "B", "e2", {});
  incomplete_finding(source, FindingScope::global(), "b", "B again", "e3", {});
  incomplete_finding(source, FindingScope::global(), "c", "C", "e4", {});
  dedup_findings(target, std::move(source));
  std::vector<std::string> titles;
  for (const auto& f : target.findings()) titles.push_back(f.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_TRUE(target.contains("global|scanError|c"));
}

TEST(SmallBuilders, EntryStemAndBulletLines) {
  const std::pair<std::string, std::string> stems[] = {
      {"reviewer.md", "reviewer"},
      {".hidden", ".hidden"},
      {"a.b.md", "a.b"},
      {"plain", "plain"},
      {"..", ".."},
      {"", ""},
      {"trail.", "trail"},
      {"x\xff.md", "x\xef\xbf\xbd"},
  };
  for (const auto& [name, stem] : stems) EXPECT_EQ(entry_stem(name), stem) << name;
  EXPECT_EQ(bullet_lines({"one", "two"}), (std::vector<std::string>{"\u2022 one", "\u2022 two"}));
}

TEST(SmallBuilders, NewItemTakesTheResolvedLinkAndDropsBackticks) {
  LinkInfo resolved{"/home/u/.agents/skills/x", fs::path("/home/u/harness/skills/x")};
  LinkInfo broken{"/home/u/gone", std::nullopt};
  Item item =
      new_item("skills/x", ItemKind::Skill, "x", "/home/u/.claude/skills/x", resolved,
               ItemOwner{Owner::ThirdParty, "Acme"}, "Run `make check` first", {Host::Claude});
  EXPECT_EQ(item.path, "/home/u/.claude/skills/x");
  EXPECT_EQ(item.link_target, "/home/u/harness/skills/x");
  EXPECT_EQ(item.owner, Owner::ThirdParty);
  EXPECT_EQ(item.owner_label, "Acme");
  EXPECT_EQ(item.description, "Run make check first");
  EXPECT_EQ(item.visible_to, std::vector<Host>{Host::Claude});
  EXPECT_TRUE(item.finding_ids.empty());
  EXPECT_FALSE(item.removal.has_value());

  Item dangling =
      new_item("d", ItemKind::Skill, "d", "/home/u/d", broken, ItemOwner{}, std::nullopt, {});
  EXPECT_EQ(dangling.link_target, "/home/u/gone");
  EXPECT_FALSE(dangling.description.has_value());
  EXPECT_FALSE(new_item("p", ItemKind::Rule, "p", "/p", std::nullopt, ItemOwner{}, std::nullopt, {})
                   .link_target.has_value());
}

// A path fingerprinted for several findings of one list is read once,
// whatever its size: the later findings get what the first reading fed,
// also when the file changed in between. A large input is kept as the hash
// state after it, which serves only a fingerprint fed the same before it:
// after another title the file is read again, and its fingerprint is the
// fresh one.
TEST(RecordFinding, APathFingerprintedTwiceInOneListIsReadOnce) {
  struct Case {
    std::size_t size;
    const char* second_title;
    bool read_once;
  };
  const Case cases[] = {
      {10, "same", true},
      {10, "other", true},
      {300 * 1024, "same", true},
      {300 * 1024, "other", false},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " " + c.second_title);
    const fs::path file = dir / ("f" + std::to_string(c.size) + c.second_title);
    write_file(file, std::string(c.size, 'a'));
    FindingList list;
    auto pending = [&](std::string subject, std::string title) {
      PendingFinding p;
      p.subject = std::move(subject);
      p.category = FindingCategory::ProjectInstructions;
      p.hash_inputs.push_back(text_input("title", title));
      add_finding_path(p, file, "AGENTS.md");
      return p;
    };
    record_finding(list, pending("first", "same"));
    write_file(file, std::string(c.size, 'b'));
    record_finding(list, pending("second", c.second_title));
    ASSERT_EQ(list.size(), 2u);
    const auto hash_with = [&](const std::string& content) {
      write_file(file, content);
      return checked_hash_of({text_input("title", c.second_title), path_input(file, "AGENTS.md")});
    };
    const std::string as_first_read = hash_with(std::string(c.size, 'a'));
    const std::string as_now = hash_with(std::string(c.size, 'b'));
    EXPECT_EQ(list.findings()[1].hash, c.read_once ? as_first_read : as_now);
  }
}

// A list that withholds the hashes of hidden findings still reads their
// paths: a path that fails to read (here after it opened) still gives the
// scanError finding, while a readable one leaves the hash empty. Shown
// categories keep their fingerprint.
TEST(RecordFinding, WithheldHashesStillReadTheirPaths) {
  TempDir dir;
  write_file(dir / "GEMINI.md", "old");
  FindingList list;
  list.withhold_hidden_hashes();
  auto finding = [&](std::string subject, FindingCategory category, fs::path path) {
    PendingFinding p;
    p.subject = std::move(subject);
    p.category = category;
    p.title = "T";
    add_finding_path(p, path, "label");
    return record_finding(list, std::move(p));
  };
  EXPECT_EQ(finding("gemini", FindingCategory::RetiredTool, dir / "GEMINI.md"),
            "global|retiredTool|gemini");
  EXPECT_EQ(finding("mem", FindingCategory::ForeignEntry, "/proc/self/mem"),
            "global|scanError|mem");
  EXPECT_EQ(finding("shown", FindingCategory::HostSetting, dir / "GEMINI.md"),
            "global|hostSetting|shown");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list.findings()[0].hash, "");
  EXPECT_EQ(
      list.findings()[1].hash,
      checked_hash_of({text_input("error", "/proc/self/mem: Input/output error (os error 5)")}));
  EXPECT_EQ(list.findings()[2].hash, checked_hash_of({path_input(dir / "GEMINI.md", "label")}));
}

}  // namespace
}  // namespace velorin
