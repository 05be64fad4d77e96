#pragma once

// What parsing a TOML text would cost, counted in one pass over the text
// without building anything. The parser is a library we cannot change: it
// recurses once for every level of nesting, takes a few hundred bytes for
// every value and, for every dotted key or header that reaches a table it
// made, searches the lists of those tables from their start. Its input is
// held to these counts first, so a text from elsewhere can exhaust neither
// the stack, nor the memory, nor the time of a scan.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/parse_limit.h"

namespace velorin {

// The deepest nesting one parse may build. Real configuration files nest a
// handful of levels (`[mcp_servers.name.env]` is three); the JSON reader
// stops at the same depth, so whatever walks a parsed file (it is turned
// into JSON for the checks) walks at most this deep, far within the stack of
// any thread (the tests run it on a thread with a small stack).
inline constexpr std::size_t kTomlDepthLimit = 128;

// What the parser and the JSON form the scan makes of its tree take: for
// every value (a table's map node, the key and the value's node, then the
// JSON value and member and their canonical copy), and for every byte of a
// key or string (the parser's copy, the JSON form's, the canonical copy and
// the canonical text). Measured in an optimised build on the densest
// shapes (a table, a dotted key, an inline table or a number a line; one
// long string): at most 460 bytes a value and 3.9 a byte.
inline constexpr std::size_t kTomlValueCost = 512;
inline constexpr std::size_t kTomlByteCost = 4;
// A character that the JSON text writes as two (a tab, a line break, a
// quote or a backslash written as itself in the TOML text) takes two bytes
// more: one in the canonical text and one in the room that text grows into.
// A 4 MiB string of tabs took 5.75 bytes a character, of letters 3.75.
inline constexpr std::size_t kTomlEscapeCost = 2;
// The parser reads every string and key into buffers of its own that grow
// by doubling, and it copies a buffer each time it grows: the longest
// string or key costs up to this much more a byte.
inline constexpr std::size_t kTomlGrowthCost = 2;

// The most steps the parser's searches may take: a pointer comparison
// each. 200 million of them took 1.5 s on a machine busy with six times
// more work than it had cores, so this takes a tenth of a second or less.
// A real file takes a few thousand.
inline constexpr std::uint64_t kTomlSearchLimit = 20'000'000;

// Why a text is refused unparsed, the first of its limits it passes.
enum class TomlRefusal {
  None,
  Depth,     // nested deeper than kTomlDepthLimit
  Searches,  // keys that reach tables made before, more steps than kTomlSearchLimit
  Memory,    // more than the parse's memory limit (kParseMemoryLimit at most)
};

struct TomlCost {
  // Values the parse may build: the top-level table, the tables a header
  // or a dotted key makes (for an array of tables, one per element),
  // arrays, their items and keys' values.
  std::size_t values = 0;
  // Bytes of keys and strings as written (an escape takes at least as many
  // bytes as what it stands for).
  std::size_t bytes = 0;
  // Characters of keys and strings that the JSON text escapes where the
  // TOML text did not.
  std::size_t escapes = 0;
  // The longest string or key as written.
  std::size_t longest = 0;
  // The deepest nesting of a value: every part of a header or of a dotted
  // key, every array and every inline table is one level.
  std::size_t depth = 0;
  // Steps the parser's searches for tables it made take, at most.
  std::uint64_t searches = 0;

  // The memory the parse and the JSON form of its tree take, at most.
  std::size_t memory() const {
    return values * kTomlValueCost + bytes * kTomlByteCost + escapes * kTomlEscapeCost +
           longest * kTomlGrowthCost;
  }
  // The depth first: a text nested past it is refused for that, whatever
  // else it holds.
  TomlRefusal refusal(std::size_t memory_limit = kParseMemoryLimit) const {
    if (depth > kTomlDepthLimit) return TomlRefusal::Depth;
    if (searches > kTomlSearchLimit) return TomlRefusal::Searches;
    if (memory() > memory_limit) return TomlRefusal::Memory;
    return TomlRefusal::None;
  }
  bool within_limits(std::size_t memory_limit = kParseMemoryLimit) const {
    return refusal(memory_limit) == TomlRefusal::None;
  }
};

// The cost of parsing `text`. The count stops as soon as a limit is passed
// (so that counting takes little memory itself). Wherever the text stops
// reading as TOML, the rest is counted as if every byte that could start a
// value or a level did: the parse ends at that place, but the count must
// never fall short of what the parser builds.
TomlCost toml_cost(std::string_view text);

}  // namespace velorin
