/*
 * Checks what is built into the desktop program: the embedded web page with its files, the content
 * security policy served with it, the build identity, and the operations the page may call. The
 * asset tests follow references from the page to its stylesheet and from there to the fonts, so a
 * file left out of the table is noticed. The policy tests tie the script hash to the script's
 * actual bytes, and the permission table runs as one named test per row.
 */
#include "desktop/app_context.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "build_config.h"

namespace velorin {
namespace {

// Returns the digest in the base64 form that a policy's hash source uses.
std::string sha256_base64(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  // EVP_EncodeBlock writes four characters for each started group of three bytes and then a
  // terminating NUL. For the 32 bytes of SHA-256 that is 4 * 11 + 1 = 45.
  std::string out(4 * ((length + 2) / 3) + 1, '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest, length);
  // The returned count leaves out the NUL, so 44 characters remain.
  out.resize(written);
  return out;
}

// Binary mode keeps line endings as they are, which matters for a byte-by-byte comparison. A file
// that cannot be opened gives an empty string.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every value of an attribute or CSS url() that names a path of the page's
// own origin ("/assets/...").
std::vector<std::string> local_references(const std::string& text) {
  // Results are grouped by opener rather than by place in the text, and repeats are kept; callers
  // that count paths put them in a set.
  std::vector<std::string> out;
  for (std::string_view opener : {"src=\"/", "href=\"/", "url(/"}) {
    for (std::size_t at = text.find(opener); at != std::string::npos;
         at = text.find(opener, at + 1)) {
      // Each opener ends in the path's own slash, so stepping back by one keeps it. In
      // `src="/assets/a.js"` the opener is 6 long and found at 0, so the path starts at 5 and ends
      // before the quote at 17.
      std::size_t start = at + opener.size() - 1;
      // Without a closing character `end` is npos, and the substring runs to the end of the text.
      std::size_t end = text.find_first_of("\")", start);
      out.push_back(text.substr(start, end - start));
    }
  }
  return out;
}

TEST(AssetTable, EveryEntryDecompressesToItsRecordedSize) {
  // With an empty table the loop below would pass without checking a thing.
  ASSERT_FALSE(embedded_assets().empty());
  for (const auto& asset : embedded_assets()) {
    auto bytes = decompress_asset(asset);
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    EXPECT_EQ(bytes->size(), asset.size) << asset.path;
    EXPECT_EQ(asset.path.front(), '/') << asset.path;
  }
}

TEST(AssetTable, LooksUpExactPathsOnly) {
  const EmbeddedAsset* page = find_asset("/index.html");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->mime_type, "text/html");
  EXPECT_EQ(find_asset("/index.htm"), nullptr);
  EXPECT_EQ(find_asset("/INDEX.HTML"), nullptr);
  EXPECT_EQ(find_asset("index.html"), nullptr);
  // The root is not mapped to the page here; a caller has to ask for "/index.html" by name.
  EXPECT_EQ(find_asset("/"), nullptr);
  // Comparing addresses shows that the lookup returns the table's own entry. It also rules out
  // duplicate paths, since one lookup cannot return two entries.
  for (const auto& asset : embedded_assets()) EXPECT_EQ(find_asset(asset.path), &asset);
}

TEST(AssetTable, ThePageAndItsStylesheetReferOnlyToEmbeddedFiles) {
  auto page = decompress_asset(*find_asset("/index.html"));
  ASSERT_TRUE(page.ok());
  // The page holds no inline script: its one script is a file.
  EXPECT_EQ(page->find("<script>"), std::string::npos);
  EXPECT_NE(page->find("<script type=\"module\" crossorigin src=\"/assets/"), std::string::npos);

  // Sets count a file once however often it is referred to.
  std::set<std::string> stylesheets, fonts;
  for (const auto& path : local_references(*page)) {
    EXPECT_NE(find_asset(path), nullptr) << path << " is not embedded";
    if (path.ends_with(".css")) stylesheets.insert(path);
  }
  // Must hold before the next line, which takes the first element.
  ASSERT_EQ(stylesheets.size(), 1u);
  auto css = decompress_asset(*find_asset(*stylesheets.begin()));
  ASSERT_TRUE(css.ok());
  for (const auto& path : local_references(*css)) {
    EXPECT_NE(find_asset(path), nullptr) << path << " is not embedded";
    if (path.ends_with(".woff2")) fonts.insert(path);
  }
  // Five variable families, each with one file per subset, and the
  // terminal's symbol fallback with its one subset.
  EXPECT_EQ(fonts.size(), 23u);
  for (const auto& font : fonts) EXPECT_EQ(find_asset(font)->mime_type, "font/woff2");
}

TEST(ContentSecurityPolicy, ThePageGetsTheConfiguredPolicyAndTheShellScriptHash) {
  EXPECT_EQ(configured_content_security_policy(),
            "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
            "font-src 'self' data:; connect-src ipc:");
  auto policy = content_security_policy_for(*find_asset("/index.html"));
  ASSERT_TRUE(policy.has_value());
  // A script-src directive replaces default-src for scripts, so 'self' is repeated for the page's
  // script file, and the hash admits the shell script.
  EXPECT_EQ(*policy, configured_content_security_policy() + "; script-src 'self' " +
                         std::string(kShellScriptHash));
}

TEST(ContentSecurityPolicy, OtherFilesGoWithoutAPolicy) {
  for (const auto& asset : embedded_assets()) {
    if (asset.mime_type == "text/html") continue;
    EXPECT_FALSE(content_security_policy_for(asset).has_value()) << asset.path;
  }
}

TEST(ContentSecurityPolicy, TheScriptHashIsTheHashOfTheShellScriptAsInjected) {
  // The quoted form is 8 characters for `'sha256-`, 44 of base64 and the closing quote: 53.
  EXPECT_EQ(kShellScriptHash.size(), 53u);
  EXPECT_EQ(kShellScriptHash, "'sha256-" + sha256_base64(kShellScript) + "'");
  // The embedded script is the one in the sources.
  EXPECT_EQ(kShellScript, read_file(VELORIN_SOURCE_DIR "/src/desktop/bridge.js"));
}

TEST(AppConfiguration, CarriesTheBuildIdentity) {
  EXPECT_EQ(kAppConfiguration.product_name, "Velorin");
  EXPECT_EQ(kAppConfiguration.binary_name, "velorin");
  EXPECT_EQ(kAppConfiguration.version, VELORIN_BUILD_VERSION);
  EXPECT_EQ(kAppConfiguration.identifier, VELORIN_BUILD_IDENTIFIER);
  EXPECT_EQ(kAppConfiguration.update_endpoint, VELORIN_BUILD_UPDATE_ENDPOINT);
  EXPECT_EQ(kAppConfiguration.update_pubkey, VELORIN_BUILD_UPDATE_PUBKEY);
  EXPECT_EQ(kAppConfiguration.windows_install_mode, "passive");
  // Pins the length in bytes, so a change to the description must update this number too.
  EXPECT_EQ(kAppConfiguration.description.size(), 124u);
}

struct PermissionCase {
  const char* operation;
  const char* window;
  // False means that the calling page is not the program's own; such cases are printed as
  // "(remote)".
  bool local;
  bool allowed;
};

void PrintTo(const PermissionCase& c, std::ostream* os) {
  *os << c.operation << " on " << c.window << (c.local ? "" : " (remote)");
}

class Permissions : public testing::TestWithParam<PermissionCase> {};

// Operation, window and origin all count: "window:close" is granted on "main" but not on "second",
// and "clipboard:write_text" is granted to a local page but not to a remote one.
TEST_P(Permissions, FollowTheMainCapability) {
  const auto& c = GetParam();
  EXPECT_EQ(operation_allowed(kMainCapability, c.operation, c.window, c.local), c.allowed)
      << c.operation << " on " << c.window << (c.local ? "" : " (remote)");
}

INSTANTIATE_TEST_SUITE_P(MainWindow, Permissions,
                         testing::Values(
                             // The clipboard: writing text only.
                             PermissionCase{"clipboard:write_text", "main", true, true},
                             PermissionCase{"clipboard:read_text", "main", true, false},
                             PermissionCase{"clipboard:write_image", "main", true, false},
                             PermissionCase{"clipboard:clear", "main", true, false},
                             // The window: its own buttons and queries, nothing else.
                             PermissionCase{"window:close", "main", true, true},
                             PermissionCase{"window:minimize", "main", true, true},
                             PermissionCase{"window:toggle_maximize", "main", true, true},
                             PermissionCase{"window:start_dragging", "main", true, true},
                             PermissionCase{"window:is_maximized", "main", true, true},
                             PermissionCase{"window:set_size", "main", true, false},
                             // Events and start at login.
                             PermissionCase{"event:listen", "main", true, true},
                             PermissionCase{"event:unlisten", "main", true, true},
                             PermissionCase{"autostart:is_enabled", "main", true, true},
                             PermissionCase{"autostart:enable", "main", true, true},
                             PermissionCase{"autostart:disable", "main", true, true},
                             // What the core keeps to itself.
                             PermissionCase{"dialog:open", "main", true, false},
                             PermissionCase{"notification:notify", "main", true, false},
                             PermissionCase{"opener:reveal", "main", true, false},
                             PermissionCase{"updater:check", "main", true, false},
                             // Another window, or a page from elsewhere, gets none of them.
                             PermissionCase{"window:close", "second", true, false},
                             PermissionCase{"clipboard:write_text", "main", false, false},
                             // The program's own commands need no grant.
                             PermissionCase{"scan", "main", true, true},
                             PermissionCase{"app_info", "main", true, true}),
                         [](const testing::TestParamInfo<PermissionCase>& info) {
                           // GoogleTest wants unique names made of letters, digits and
                           // underscores. "clipboard:write_text" from a remote page becomes
                           // "clipboard_write_text_on_main_remote", and the suffix keeps it apart
                           // from the local case.
                           std::string name = std::string(info.param.operation) + "_on_" +
                                              info.param.window +
                                              (info.param.local ? "" : "_remote");
                           for (char& c : name) {
                             // The cast is needed because isalnum is undefined for negative char
                             // values.
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// A pattern has to cover the whole label, and "*" takes any run of characters. In "m*n" it takes
// "ai" of "main"; "m*x" fails because the label does not end in "x".
TEST(WindowPattern, MatchesLabelsWithWildcards) {
  EXPECT_TRUE(window_pattern_matches("main", "main"));
  EXPECT_FALSE(window_pattern_matches("main", "main2"));
  EXPECT_FALSE(window_pattern_matches("main", "mai"));
  EXPECT_TRUE(window_pattern_matches("*", "anything"));
  EXPECT_TRUE(window_pattern_matches("m*n", "main"));
  EXPECT_TRUE(window_pattern_matches("*-*", "a-b-c"));
  EXPECT_FALSE(window_pattern_matches("m*x", "main"));
  EXPECT_TRUE(window_pattern_matches("", ""));
  EXPECT_FALSE(window_pattern_matches("", "main"));
}

}  // namespace
}  // namespace velorin
