#pragma once

// The page's file viewer: a text file's content, refused when it is larger
// than 256 KiB, holds a zero byte or is not UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velorin {

inline constexpr std::size_t kPreviewLimit = 262144;

// The path is used exactly as received. Errors are translated texts, except
// a failure to read the size of an open file, which is the system's text.
Result<std::string, std::string> read_text_file(std::string_view path);

}  // namespace velorin
