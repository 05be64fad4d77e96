/*
 * Checks the readers that load agent files as plain text, JSON or TOML. A result has two layers:
 * an error when the file cannot be read or parsed, and inside a good result an optional that is
 * empty when there is no file. The tests write real files, links, pipes and sockets in a temporary
 * folder and compare the exact messages, which depend on the current language. The later tests
 * cover the limits on file size, parse memory and nesting.
 */
#include "harness/file_readers.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "base/i18n.h"
#include "platform/file_read.h"
#include "support/temp_dir.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
using testing::make_fifo;
using testing::TempDir;
using testing::write_file;

class FileReaders : public ::testing::Test {
 protected:
  // The expected messages are in English, and the language is a setting that outlives a single
  // test.
  void SetUp() override { set_current_language(MessageLanguage::English); }

  TempDir dir_;
};

TEST_F(FileReaders, MissingFilesAndFoldersReadAsNothing) {
  write_file(dir_ / "plain", "x");
  // The first two paths do not exist, while the third fails because `plain` is not a folder, which
  // the system reports as a different error. The readers must treat both as absence.
  const fs::path absent[] = {
      dir_ / "missing.json", dir_ / "no-folder" / "missing.json",
      dir_ / "plain" / "settings.json",  // a file where a folder should be
  };
  for (const auto& p : absent) {
    auto text = read_text_if_present(p, kAgentFileLimit);
    // The result has to be good before it is opened: `ok()` says that nothing went wrong, and the
    // optional inside says whether there was a file.
    ASSERT_TRUE(text.ok()) << p;
    EXPECT_FALSE(*text) << p;
    auto json = read_json_file(p);
    ASSERT_TRUE(json.ok()) << p;
    EXPECT_FALSE(*json) << p;
    auto toml = read_toml_file(p);
    ASSERT_TRUE(toml.ok()) << p;
    EXPECT_FALSE(*toml) << p;
  }
}

TEST_F(FileReaders, TextIsReadThroughLinksWithInvalidUtf8Replaced) {
  // The literal is split because a hex escape takes every hex digit that follows, and `b` is one.
  // The byte FF can never occur in UTF-8, so it becomes U+FFFD, the three bytes EF BF BD, while
  // the CR LF ending stays as it is.
  write_file(dir_ / "real.md",
             "a\xFF"
             "b\r\n");
  fs::create_symlink(dir_ / "real.md", dir_ / "CLAUDE.md");
  auto text = read_text_if_present(dir_ / "CLAUDE.md", kAgentFileLimit);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(**text,
            "a\xEF\xBF\xBD"
            "b\r\n");
}

TEST_F(FileReaders, AFifoNamedLikeAnAgentFileIsAnErrorWithoutHanging) {
  // Nothing writes to this pipe, so a plain blocking open for reading would wait forever. That the
  // call returns at all is part of the test.
  fs::path fifo = make_fifo(dir_ / ".claude/settings.json");
  auto text = read_text_if_present(fifo, kAgentFileLimit);
  ASSERT_FALSE(text.ok());
  // The text reader gives an error object with a `message()`, while the JSON and TOML readers give
  // the message string itself.
  EXPECT_EQ(text.error().message(), "Not a regular file");

  auto json = read_json_file(fifo);
  ASSERT_FALSE(json.ok());
  EXPECT_EQ(json.error(), "Not a regular file");

  fs::path toml_fifo = make_fifo(dir_ / ".codex/config.toml");
  auto toml = read_toml_file(toml_fifo);
  ASSERT_FALSE(toml.ok());
  EXPECT_EQ(toml.error(), "Not a regular file");

  // A link to the pipe is no way round.
  fs::create_symlink(fifo, dir_ / "AGENTS.md");
  EXPECT_FALSE(read_text_if_present(dir_ / "AGENTS.md", kAgentFileLimit).ok());
}

TEST_F(FileReaders, ASocketAndAFolderAreErrors) {
  fs::path sock = dir_ / "s.json";
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // `sun_path` is a fixed array, so a long temporary path might not fit. The strict comparison
  // also leaves room for the closing zero, which the zeroed `addr` already holds.
  ASSERT_LT(sock.native().size(), sizeof addr.sun_path);
  std::copy(sock.native().begin(), sock.native().end(), addr.sun_path);
  // Binding is what creates the socket file at this path; before it there is nothing to read.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(read_json_file(sock).error(), "Not a regular file");
  ::close(fd);

  fs::create_directories(dir_ / "folder.json");
  // A folder keeps the system's own error text, unlike pipes and sockets, which share "Not a
  // regular file".
  EXPECT_EQ(read_text_if_present(dir_ / "folder.json", kAgentFileLimit).error().message(),
            "Is a directory (os error 21)");
  EXPECT_EQ(read_json_file(dir_ / "folder.json").error(), "Is a directory (os error 21)");
}

TEST_F(FileReaders, JsonFiles) {
  struct Case {
    std::string text;
    std::string compact;  // the value read, or the error
  } cases[] = {
      {"", "{}"},
      {" \n\t\r\n  ", "{}"},
      {"{\"b\": 1, \"a\": [true, null]}", "{\"b\":1,\"a\":[true,null]}"},
      {"{", "the file is not valid JSON (the problem is on line 1, column 1)"},
      {"{\n  \"a\": 1,\n  \"b\": ]\n}",
       "the file is not valid JSON (the problem is on line 3, column 8)"},
      {"{} x", "the file is not valid JSON (the problem is on line 1, column 4)"},
  };
  for (const auto& c : cases) {
    write_file(dir_ / "f.json", c.text);
    auto value = read_json_file(dir_ / "f.json");
    // The first star opens the result and the second the optional inside it.
    std::string got = value.ok() ? json::to_compact(**value) : value.error();
    EXPECT_EQ(got, c.compact) << c.text;
  }
}

TEST_F(FileReaders, JsonErrorIsTranslated) {
  write_file(dir_ / "f.json", "[1,");
  set_current_language(MessageLanguage::Spanish);
  auto value = read_json_file(dir_ / "f.json");
  // English is restored before the first ASSERT, which would leave the test early on a failure.
  set_current_language(MessageLanguage::English);
  ASSERT_FALSE(value.ok());
  EXPECT_TRUE(value.error().starts_with("el archivo no es JSON válido")) << value.error();
}

TEST_F(FileReaders, TomlFiles) {
  struct Case {
    std::string text;
    std::string error;  // empty: parses
  } cases[] = {
      {"", ""},
      {"a = 1\n[t]\nb = \"é\"\n", ""},
      {"a = 1\nkey =\n", "the file is not valid TOML (the problem is on line 2, column 6)"},
      // The column counts characters: "é" is one, not two bytes.
      {"x = 1\nname = \"é\" x\n",
       "the file is not valid TOML (the problem is on line 2, column 12)"},
      {"x = 1\nname = \"e\" x\n",
       "the file is not valid TOML (the problem is on line 2, column 12)"},
  };
  for (const auto& c : cases) {
    write_file(dir_ / "config.toml", c.text);
    auto table = read_toml_file(dir_ / "config.toml");
    if (c.error.empty()) {
      ASSERT_TRUE(table.ok()) << c.text << ": " << table.error();
      // An empty file still gives a table, so the optional is filled here, unlike for a missing
      // file.
      EXPECT_TRUE(*table);
    } else {
      ASSERT_FALSE(table.ok()) << c.text;
      EXPECT_EQ(table.error(), c.error) << c.text;
    }
  }
}

TEST_F(FileReaders, TomlErrorNeverQuotesTheText) {
  const std::string secret = "sk-live-0123456789";
  // The value has no quotes, so the parse fails on the very line that holds it. Neither the value
  // nor its key may show up in the message.
  write_file(dir_ / "config.toml", "token = " + secret + "\n");
  auto table = read_toml_file(dir_ / "config.toml");
  ASSERT_FALSE(table.ok());
  EXPECT_EQ(table.error().find(secret), std::string::npos) << table.error();
  EXPECT_EQ(table.error().find("token"), std::string::npos) << table.error();
}

TEST_F(FileReaders, TomlValuesAreRead) {
  write_file(dir_ / "config.toml", "model = \"o3\"\n[mcp_servers.x]\ncommand = \"npx\"\n");
  auto table = read_toml_file(dir_ / "config.toml");
  ASSERT_TRUE(table.ok() && *table);
  EXPECT_EQ((**table)["model"].value<std::string>(), "o3");
  EXPECT_EQ((**table)["mcp_servers"]["x"]["command"].value<std::string>(), "npx");
}

// A file past either limit of its kind is an error that says which limit,
// in words; within both it reads.
TEST_F(FileReaders, JsonFilesPastTheirLimitsAreErrors) {
  std::string zeros = "[0";
  // The loop adds 1999 more zeros to the first, so the text has 2000 values in 4001 bytes. That is
  // over 1 KiB and far below 1 MiB.
  for (int n = 1; n < 2000; ++n) zeros += ",0";
  zeros += "]";
  write_file(dir_ / "zeros.json", zeros);
  // The second argument limits the bytes of the file; the braces hold the memory limit of the
  // parse and the members to keep, where an empty list keeps them all.
  auto within = read_json_file(dir_ / "zeros.json", 1 << 20, {1 << 20, {}});
  ASSERT_TRUE(within.ok()) << within.error();
  EXPECT_EQ((*within)->items().size(), 2000u);

  auto bytes = read_json_file(dir_ / "zeros.json", 1024, {1 << 20, {}});
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.error(), "the file is larger than the limit of 1 KiB");

  // The 4001 bytes pass the size limit here, but 64 KiB leaves only about 32 bytes for each of the
  // 2000 values, so the memory limit stops the parse.
  auto memory = read_json_file(dir_ / "zeros.json", 1 << 20, {64 * 1024, {}});
  ASSERT_FALSE(memory.ok());
  EXPECT_EQ(memory.error(), "the file takes more memory to read than the limit of 64 KiB");

  // Nested past the reader's depth: the cause, not a place of bad syntax.
  write_file(dir_ / "deep.json", std::string(100'000, '['));
  auto deep = read_json_file(dir_ / "deep.json");
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error(), "the file is nested too deeply to read (more than 128 levels)");
}

// Asked for some members, the file keeps only those; the rest is checked.
TEST_F(FileReaders, JsonFilesKeepTheMembersAskedFor) {
  write_file(dir_ / "claude.json", "{\"history\": [1, 2], \"mcpServers\": {\"a\": {}}}");
  auto read = read_json_file(dir_ / "claude.json", kAgentFileLimit, {1024, {"mcpServers"}});
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(json::to_compact(**read), "{\"mcpServers\":{\"a\":{}}}");

  // The stray comma sits in `history`, a member that was not asked for. It must fail all the same,
  // with the message and place that a full read gives.
  write_file(dir_ / "claude.json", "{\"history\": [1, 2,], \"mcpServers\": {}}");
  read = read_json_file(dir_ / "claude.json", kAgentFileLimit, {1024, {"mcpServers"}});
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), read_json_file(dir_ / "claude.json").error());
  EXPECT_TRUE(read.error().starts_with("the file is not valid JSON")) << read.error();
}

TEST_F(FileReaders, TomlFilesPastTheirLimitsAreErrors) {
  // A number of 2000 digits is no valid TOML integer either, so the message shows that the size is
  // checked before the text is parsed.
  write_file(dir_ / "config.toml", "a = [" + std::string(2000, '1') + "]\n");
  auto bytes = read_toml_file(dir_ / "config.toml", 1024);
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.error(), "the file is larger than the limit of 1 KiB");

  std::string many = "a = [0";
  // Counting the first zero, the list holds kParseMemoryLimit / kTomlValueCost values. Deriving
  // the count from the constants keeps the test at the limit if either one changes.
  for (std::size_t n = 1; n < kParseMemoryLimit / kTomlValueCost; ++n) many += ",0";
  write_file(dir_ / "config.toml", many + "]\n");
  auto memory = read_toml_file(dir_ / "config.toml");
  ASSERT_FALSE(memory.ok());
  EXPECT_EQ(memory.error(), "the file takes more memory to read than the limit of 64 MiB");
}

// With a share to fill, a parse reserves from the process's pool on the
// bytes it read, and parses within that share: a TOML text is held to it
// as a JSON text is, not to the fixed limit of one parse.
TEST_F(FileReaders, AParseReservesOnTheBytesItReadAndStaysWithinThem) {
  std::string zeros = "[0";
  for (int n = 1; n < 2000; ++n) zeros += ",0";
  zeros += "]";
  struct Case {
    const char* what;
    std::string name;
    std::string text;
  };
  const Case cases[] = {
      {"JSON", "zeros.json", zeros},
      {"TOML", "zeros.toml", "a = " + zeros + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir_ / c.name, c.text);
    // Each case needs a fresh share, so that its limit reflects one file only.
    ParseShare memory;
    const bool parsed = c.name.ends_with(".json")
                            ? read_json_file(dir_ / c.name, 1 << 20, {}, &memory).ok()
                            : read_toml_file(dir_ / c.name, 1 << 20, &memory).ok();
    EXPECT_TRUE(parsed);
    // The limit follows from the length of the text, not from the 1 MiB that the call allows for
    // the file.
    EXPECT_EQ(memory.limit(), parse_memory_bound(c.text.size()));
  }

  // The same TOML text within a share smaller than it needs.
  const std::string toml = "a = " + zeros + "\n";
  // The text parses under the default limit, so the refusal below can only come from the smaller
  // share.
  ASSERT_TRUE(parse_toml_text(toml).ok());
  auto refused = parse_toml_text(toml, 64 * 1024);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "the file takes more memory to read than the limit of 64 KiB");
}

}  // namespace
}  // namespace velorin
