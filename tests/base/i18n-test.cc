/*
 * Checks message translation from the placeholder filler up to the embedded Spanish tables. A
 * message's English text is its key: it is looked up in the merged tables when Spanish is current,
 * and the template found, or the key itself, is filled with the arguments. The later tests compare
 * the tables with a fixture of expected keys and fill templates with numbered markers to see which
 * arguments they use. The current language is shared by all threads, so tests that switch it use
 * the fixture class that resets it.
 */
#include "base/i18n.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/json/json.h"
#include "base/os_error.h"
#include "support/scoped_env.h"

namespace velorin {
namespace {

// Every test starts and ends in English, whatever it switched to.
class I18nTest : public ::testing::Test {
 protected:
  // Resetting on both sides also covers tests outside this class that run afterwards, and TearDown
  // runs even when an ASSERT has ended a test early.
  void SetUp() override { set_current_language(MessageLanguage::English); }
  void TearDown() override { set_current_language(MessageLanguage::English); }
};

// Lets the cases below give their arguments as plain strings, and calls the filler directly, with
// no table lookup and no effect of the current language.
std::string fill(std::string_view templ, std::vector<std::string> args) {
  std::vector<MessageArg> list(args.begin(), args.end());
  return fill_placeholders(templ, list);
}

TEST_F(I18nTest, FillsPlaceholdersInOnePassOverTheTemplate) {
  // In "{2} {0} {}" the positions pick c and a, and the empty pair then takes argument 0, again a,
  // because the counter has not moved. Of the two huge numbers, the first is 2^64 and does not fit
  // in 64 bits, while the second fits but is out of range; both stay as text.
  struct Case {
    std::string templ;
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {"{} did not finish within {} s", {"git", "20"}, "git did not finish within 20 s"},
      {"no placeholders", {"x"}, "no placeholders"},
      // Too few arguments: the third "{}" stays.
      {"{} {} {}", {"a", "b"}, "a b {}"},
      // Positions do not move the sequential counter.
      {"{2} {0} {}", {"a", "b", "c"}, "c a a"},
      {"{1}{1}{0}", {"a", "b"}, "bba"},
      // A plus sign and leading zeros still read as a position.
      {"{+1} {01} {000}", {"a", "b"}, "b b a"},
      // Anything else between braces is no placeholder.
      {"{x} {+} {-} {-1} { 0} {0 } {++1} {1a}",
       {"a", "b"},
       "{x} {+} {-} {-1} { 0} {0 } {++1} {1a}"},
      {"{18446744073709551616} {18446744073709551615}",
       {"a"},
       "{18446744073709551616} {18446744073709551615}"},
      // A position out of range stays; an empty pair counts even when it
      // proves too large.
      {"{5} {} {} {}", {"a", "b"}, "{5} a b {}"},
      {"{} {9} {}", {"a", "b"}, "a {9} b"},
      // A "{" with no "}" after it ends the filling.
      {"{} then {", {"a", "b"}, "a then {"},
      {"{0} {1", {"a", "b"}, "a {1"},
      {"{} { {", {"a"}, "a { {"},
      // The content runs to the first "}", whatever it holds.
      {"{a{}b}", {"x"}, "{a{}b}"},
      {"a { {} {0}", {"x"}, "a { {} x"},
      // A "}" that follows no "{", and doubled braces, are ordinary text.
      {"} {} }", {"x"}, "} x }"},
      {"{{}}", {"x"}, "{{}}"},
      {"", {"x"}, ""},
      {"{}", {}, "{}"},
      // Arguments are inserted as they are, never scanned again.
      {"{} and {}", {"{}", "{0}"}, "{} and {0}"},
      {"{0}{1}", {"{1}", "z"}, "{1}z"},
  };
  for (const auto& c : cases) EXPECT_EQ(fill(c.templ, c.args), c.expected) << c.templ;
}

TEST_F(I18nTest, TranslatesIntoTheCurrentLanguage) {
  // In English the key itself is the template, so no table is needed.
  EXPECT_EQ(translate("{} did not finish within {} s", "git", 20),
            "git did not finish within 20 s");
  set_current_language(MessageLanguage::Spanish);
  EXPECT_EQ(translate("{} did not finish within {} s", "git", 20), "git no terminó en 20 s");
  // Spanish reorders its arguments.
  EXPECT_EQ(translate("{}'s '{}' section", "Codex", "notes"), "Sección 'notes' de Codex");
  EXPECT_EQ(translate("Velorin — {} to review", 3), "Velorin — 3 por revisar");
  EXPECT_EQ(translate("Quit"), "Salir");
  // A text no table holds is filled in English.
  EXPECT_EQ(translate("{} is not on any list {}", "x", 1), "x is not on any list 1");
  // A key that uses its second argument twice.
  EXPECT_EQ(translate("There is no {} folder, so {} has never run here or its settings were "
                      "removed. Velorin has nothing to check for it on this machine. Validate "
                      "this if that is expected.",
                      "~/.codex", "Codex"),
            "No existe la carpeta ~/.codex, así que Codex nunca se ha ejecutado aquí o se quitaron "
            "sus ajustes. Velorin no tiene nada que revisar de Codex en este equipo. Valida esto "
            "si es lo esperado.");
  // An argument holding braces is not filled again, in Spanish either.
  EXPECT_EQ(translate("Cannot read {}: {}", "{1}", "{}"), "No se puede leer {1}: {}");
  set_current_language(MessageLanguage::English);
  EXPECT_EQ(translate("Quit"), "Quit");
}

TEST_F(I18nTest, ConcurrentFirstUsersInSpanishAllSeeTheTables) {
  set_current_language(MessageLanguage::Spanish);
  // Sized before the threads start, so that each writes to its own element and the vector never
  // moves. The results are read only after all joins.
  std::vector<std::string> results(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&results, i] { results[i] = translate("Scan now"); });
  }
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, "Analizar ahora");
}

TEST_F(I18nTest, ArgumentsOfEveryKindAppearAsPlainText) {
  EXPECT_EQ(translate("{} {} {} {} {}", std::string("text"), std::string_view("view"),
                      std::filesystem::path("/p/a b"), -7, std::uint64_t{18446744073709551615u}),
            "text view /p/a b -7 18446744073709551615");
  // Whole doubles appear without a decimal point or trailing zeros.
  EXPECT_EQ(translate("{} {} {}", 7.5, 100.0, 0.25), "7.5 100 0.25");
  // Written out in full however large or small, never cut off.
  const std::string large = translate("{}", 1e300);
  // 1 followed by 300 zeros has 301 digits. The digits are those of the nearest double, not of the
  // decimal number, hence the 525 after the run of zeros.
  EXPECT_EQ(large.size(), 301u);
  EXPECT_EQ(large.substr(0, 20), "10000000000000000525");
  EXPECT_EQ(translate("{}", 5e-324).substr(0, 6), "0.0000");
  // A path that is not UTF-8 shows U+FFFD.
  EXPECT_EQ(translate("{}", std::filesystem::path("/p/\xFF")), "/p/\xEF\xBF\xBD");
  EXPECT_EQ(translate("cannot read {}: {}", "f", OsError{21}),
            "cannot read f: Is a directory (os error 21)");
  EXPECT_EQ(translate("{}", json::Error{"trailing characters", {2, 5}}),
            "trailing characters at line 2 column 5");
}

TEST_F(I18nTest, JoinsListsInBothLanguages) {
  using List = std::vector<std::string>;
  struct Case {
    List items;
    std::string english, spanish;
  } cases[] = {
      {{}, "", ""},
      {{"a"}, "a", "a"},
      {{"a", "b"}, "a and b", "a y b"},
      {{"a", "b", "c"}, "a, b and c", "a, b y c"},
      // Items are inserted as they are.
      {{"{}", "x, y", "{0}"}, "{}, x, y and {0}", "{}, x, y y {0}"},
  };
  // The list of views is joined while Spanish is still current, so it is compared with the Spanish
  // text; both element types must give the same result.
  for (const auto& c : cases) {
    set_current_language(MessageLanguage::English);
    EXPECT_EQ(join_list(c.items), c.english);
    set_current_language(MessageLanguage::Spanish);
    EXPECT_EQ(join_list(c.items), c.spanish);
    std::vector<std::string_view> views(c.items.begin(), c.items.end());
    EXPECT_EQ(join_list(views), c.spanish);
  }
}

TEST(LocaleLanguage, SpanishWhenTheLocaleStartsWithEs) {
  // Case does not matter, and only the beginning counts: "en-ES" is English although its region is
  // Spain. A missing, empty or one-letter locale falls back to English.
  struct Case {
    std::optional<std::string_view> locale;
    MessageLanguage expected;
  } cases[] = {
      {"es", MessageLanguage::Spanish},          {"es-ES", MessageLanguage::Spanish},
      {"es_MX.UTF-8", MessageLanguage::Spanish}, {"ES-us", MessageLanguage::Spanish},
      {"eS", MessageLanguage::Spanish},          {"en-ES", MessageLanguage::English},
      {"en_US.UTF-8", MessageLanguage::English}, {"C", MessageLanguage::English},
      {"e", MessageLanguage::English},           {"", MessageLanguage::English},
      {std::nullopt, MessageLanguage::English},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(language_of_locale(c.locale), c.expected) << c.locale.value_or("(none)");
  }
}

TEST_F(I18nTest, MergesTablesInOrderWithTheLaterValueWinning) {
  // The key "a" appears twice within the first table and "b" once in each, so the later value has
  // to win inside a table as well as across tables. The second table also ends in whitespace,
  // which must be accepted.
  const std::string_view tables[] = {
      R"({"a": "1", "b": "1", "a": "2"})",
      "{\"b\": \"3\", \"c\": \"3\"}\n \t\r\n",
  };
  auto merged = read_message_tables(tables);
  ASSERT_TRUE(merged.ok()) << merged.error();
  EXPECT_EQ(merged->size(), 3u);
  EXPECT_EQ(merged->at("a"), "2");
  EXPECT_EQ(merged->at("b"), "3");
  EXPECT_EQ(merged->at("c"), "3");
}

TEST_F(I18nTest, RefusesATableThatIsNotAStringMap) {
  struct Case {
    std::string second;
    std::string expected;
  } cases[] = {
      {"[\"a\"]", "locales/es/r2.json is not a string map: invalid type: sequence, expected a map"},
      {R"({"a": 1})",
       "locales/es/r2.json is not a string map: invalid type: integer `1`, "
       "expected a string"},
      {R"({"a": "b"} x)", "locales/es/r2.json is not a string map: trailing characters"},
      {R"({"a": "b")", "locales/es/r2.json is not a string map: "},
  };
  for (const auto& c : cases) {
    // The faulty table comes second after a valid one, and the message must name r2: tables are
    // numbered from 1 in the order given.
    const std::string_view tables[] = {R"({"a": "b"})", c.second};
    auto merged = read_message_tables(tables);
    ASSERT_FALSE(merged.ok()) << c.second;
    EXPECT_EQ(merged.error().substr(0, c.expected.size()), c.expected) << merged.error();
    EXPECT_NE(merged.error().find(" at line 1 column "), std::string::npos) << merged.error();
  }
}

// ---------------------------------------------------------------------------
// The embedded Spanish tables

std::map<std::string, std::vector<std::string>> expected_keys() {
  std::ifstream in(std::string(VELORIN_TEST_FIXTURES) + "/i18n/spanish-keys.json",
                   std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto keys = json::decode_text<std::map<std::string, std::vector<std::string>>>(text.str());
  EXPECT_TRUE(keys.ok()) << keys.error().to_string();
  // After a failed decode the test goes on with an empty map, so callers fail on its size instead
  // of reading a value that is not there.
  return keys.ok() ? keys.value() : std::map<std::string, std::vector<std::string>>{};
}

// The index counts from 0, while the names in messages and in the fixture count from 1: index 0 is
// r1. A table that fails to decode is reported here and returned empty.
std::map<std::string, std::string> table_pairs(std::size_t index) {
  auto table =
      json::decode_text<std::map<std::string, std::string>>(embedded_spanish_tables()[index]);
  EXPECT_TRUE(table.ok()) << "r" << index + 1 << ": " << table.error().to_string();
  return table.ok() ? table.value() : std::map<std::string, std::string>{};
}

// The template filled with markers in place of arguments: which arguments a
// template uses shows as the markers in the result, and a placeholder that
// is malformed or out of range stays as braces.
std::string filled_with_markers(std::string_view templ) {
  std::vector<std::string> markers;
  // The closing byte keeps marker 1 apart from markers 10 and 11. Positions from 12 on are out of
  // range and stay as braces.
  for (int i = 0; i < 12; ++i) markers.push_back("\x01" + std::to_string(i) + "\x02");
  return fill(templ, markers);
}

// Gives a set, so neither the order nor the number of uses counts: "{1}: {0}" and "{} of {}" both
// give markers 0 and 1. Each opening byte needs a closing byte after it, which holds for texts
// filled with the markers above.
std::set<std::string> markers_in(const std::string& filled) {
  std::set<std::string> found;
  for (std::size_t at = filled.find('\x01'); at != std::string::npos;
       at = filled.find('\x01', at + 1)) {
    found.insert(filled.substr(at, filled.find('\x02', at) - at + 1));
  }
  return found;
}

TEST(SpanishTables, EachTableIsAStringMapAndTheyMergeWithoutError) {
  ASSERT_EQ(embedded_spanish_tables().size(), 3u);
  // Called for the checks inside it; the returned pairs are not needed.
  for (std::size_t i = 0; i < 3; ++i) table_pairs(i);
  auto merged = read_message_tables(embedded_spanish_tables());
  ASSERT_TRUE(merged.ok()) << merged.error();
}

TEST(SpanishTables, EveryValueUsesExactlyThePlaceholdersOfItsKey) {
  for (std::size_t i = 0; i < 3; ++i) {
    for (const auto& [key, value] : table_pairs(i)) {
      const std::string filled_key = filled_with_markers(key);
      const std::string filled_value = filled_with_markers(value);
      EXPECT_EQ(markers_in(filled_value), markers_in(filled_key))
          << "r" << i + 1 << ": \"" << key << "\" -> \"" << value << "\"";
      // With twelve arguments at hand, a brace that is left means a malformed placeholder, a
      // position out of range or a literal brace, and the marker sets alone would not show it.
      EXPECT_EQ(filled_value.find_first_of("{}"), std::string::npos)
          << "r" << i + 1 << " leaves a brace in \"" << value << "\"";
      EXPECT_FALSE(value.empty()) << key;
    }
  }
}

TEST(SpanishTables, HoldEveryKeyOfTheCoreInItsTable) {
  const auto keys = expected_keys();
  // Checked first, together with the names below, because at() throws on a missing table.
  ASSERT_EQ(keys.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string name = "r" + std::to_string(i + 1);
    ASSERT_TRUE(keys.contains(name));
    const auto pairs = table_pairs(i);
    // The set removes repeated keys from the list and allows the lookup in the other direction:
    // the first loop finds keys the table lacks, the second finds keys the fixture does not know.
    const std::set<std::string> wanted(keys.at(name).begin(), keys.at(name).end());
    for (const auto& key : wanted)
      EXPECT_TRUE(pairs.contains(key)) << name << " lacks \"" << key << "\"";
    for (const auto& [key, value] : pairs) {
      EXPECT_TRUE(wanted.contains(key)) << name << " holds the unknown key \"" << key << "\"";
    }
  }
}

TEST(SpanishTables, AKeyInSeveralTablesSaysTheSameInEach) {
  // Tables are visited in ascending order, so front() is the first table holding a key and back()
  // the last one, whose value the merge must keep.
  std::map<std::string, std::vector<std::pair<std::size_t, std::string>>> seen;
  for (std::size_t i = 0; i < 3; ++i) {
    for (const auto& [key, value] : table_pairs(i)) seen[key].emplace_back(i, value);
  }
  for (const auto& [key, values] : seen) {
    for (const auto& [table, value] : values) {
      // Compares filled texts rather than raw ones, so that "{} {}" and "{0} {1}" count as the
      // same translation.
      EXPECT_EQ(filled_with_markers(value), filled_with_markers(values.front().second))
          << "\"" << key << "\" differs between r" << values.front().first + 1 << " and r"
          << table + 1;
    }
  }
  // The merged map holds the value of the last table that has the key.
  auto merged = read_message_tables(embedded_spanish_tables());
  ASSERT_TRUE(merged.ok());
  for (const auto& [key, values] : seen) EXPECT_EQ(merged->at(key), values.back().second) << key;
}

TEST_F(I18nTest, EveryKeyTranslatesWithItsArgumentsInPlace) {
  set_current_language(MessageLanguage::Spanish);
  for (const auto& [table, keys] : expected_keys()) {
    for (const auto& key : keys) {
      std::vector<MessageArg> args;
      std::vector<std::string> texts;
      for (int i = 0; i < 12; ++i) texts.push_back("\x01" + std::to_string(i) + "\x02");
      args.assign(texts.begin(), texts.end());
      // Goes through the real lookup in the merged tables, unlike the check of each table above. A
      // key that no table holds would be filled in English and pass, so this test relies on
      // HoldEveryKeyOfTheCoreInItsTable to find missing keys.
      const std::string spanish = translate_args(key, args);
      EXPECT_EQ(markers_in(spanish), markers_in(fill_placeholders(key, args)))
          << table << ": \"" << key << "\"";
    }
  }
}

}  // namespace
}  // namespace velorin
