#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velorin::testing {

// `piece` written `times` times over, for texts of a given length.
inline std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t n = 0; n < times; ++n) out += piece;
  return out;
}

}  // namespace velorin::testing
