#pragma once

// How much memory one parse of a file from elsewhere may take. A parsed
// value costs far more than its text (a JSON value 64 bytes or more, a TOML
// value a few hundred), and text from elsewhere can hold a value in every
// second byte: without a limit a file of tens of megabytes takes gigabytes,
// once for every thread parsing at the same time.

#include <cstddef>
#include <cstdint>
#include <string>

namespace velorin {

// The memory the parsed form of one file from elsewhere (a project's files,
// the agents' files) may take. Real configuration files take a few
// megabytes at most; ~/.claude.json, which is far larger, is read only for
// the members the program uses.
inline constexpr std::size_t kParseMemoryLimit = 64ull << 20;

// The memory the parse of a text of the program's own files (settings,
// validations, sessions, quota history, notices) may take: room for any
// small file, and beyond it ten times the text, more than the densest
// record the program writes needs (a quota history point takes about seven
// times its text), so every file it wrote reads back, while junk in its
// place (a value in every second byte) ends early.
constexpr std::size_t own_file_memory_limit(std::size_t text_size) {
  return (std::size_t{1} << 20) + 10 * text_size;
}

// "the file takes more memory to read than the limit of {}", in the current
// language, the limit shown in MiB (to the nearest) from 1 MiB, else in KiB.
std::string parse_limit_text(std::size_t limit = kParseMemoryLimit);

// "the file is nested too deeply to read (more than {} levels)", in the
// current language: a parse refused for its depth.
std::string nesting_limit_text(std::size_t levels);

}  // namespace velorin
