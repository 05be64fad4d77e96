#pragma once

// Lines for a person reading a terminal: the headless reports on standard
// output and every diagnostic on standard error.

#include <cstdio>
#include <string_view>

namespace velorin {

// One line on a stream: the text and its line feed in one write, then
// flushed, so lines from several threads never run into each other. False
// when the stream did not take it all.
bool print_line(std::FILE* stream, std::string_view text);

}  // namespace velorin
