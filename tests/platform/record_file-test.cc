/*
 * Checks the size rule of a read-then-write change to a file. Each case begins a change, reads
 * with a limit and a wider bound, then writes; the write is given no limit and goes by what the
 * read learned. The largest size allowed is the limit or the size the file already had, whichever
 * is greater.
 */
#include "platform/record_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/i18n.h"
#include "support/temp_dir.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(RecordFileChange, NeverWritesPastTheLimitItReadWithButMayShrinkWhatIsPastIt) {
  // The error text is compared below, so the language is fixed first.
  set_current_language(MessageLanguage::English);
  constexpr std::uint64_t kLimit = 4096;
  struct Case {
    std::string name;
    std::optional<std::size_t> before;  // none: no file
    std::uint64_t bound;                // how far a file past the limit is read
    std::size_t after;
    bool written;
  };
  const std::vector<Case> cases = {
      {"up to the limit", 10, kLimit, kLimit, true},
      {"past the limit", 10, kLimit, kLimit + 1, false},
      {"past the limit, no file yet", std::nullopt, kLimit, kLimit + 1, false},
      {"past it, a file there already past it and larger", kLimit + 100, 2 * kLimit, kLimit + 100,
       true},
      {"past it, larger than the file past it", kLimit + 100, 2 * kLimit, kLimit + 101, false},
      {"shrinking a file past it to below it", kLimit + 100, 2 * kLimit, 10, true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path path = dir.path() / "record.json";
    const std::string old_bytes = c.before ? std::string(*c.before, 'o') : std::string();
    if (c.before) write_file(path, old_bytes);
    auto change = RecordFileChange::begin(path);
    ASSERT_TRUE(change.ok()) << c.name;
    auto bytes = change->read(kLimit, c.bound);
    // Reading a file that does not exist fails, yet the change stays usable and the write that
    // follows is still held to the limit.
    ASSERT_EQ(bytes.ok(), c.before.has_value()) << c.name;
    // With a limit of 4096 and an old file of 4196 bytes, writing 4196 bytes passes and 4197
    // fails; with an old file of 10 bytes, 4097 already fails.
    const std::string new_bytes(c.after, 'n');
    auto written = change->write(new_bytes);
    EXPECT_EQ(written.ok(), c.written) << c.name;
    if (c.written) {
      EXPECT_EQ(read_file(path), new_bytes) << c.name;
    } else {
      EXPECT_TRUE(written.error().too_large) << c.name;
      EXPECT_EQ(written.error().message(), "the file would be larger than the limit of 4 KiB")
          << c.name;
      // A refused write leaves the old bytes as they were and creates no file where there was
      // none.
      EXPECT_EQ(c.before ? read_file(path) : std::string(), old_bytes) << c.name;
      EXPECT_EQ(fs::exists(path), c.before.has_value()) << c.name;
    }
  }
}

}  // namespace
}  // namespace velorin
