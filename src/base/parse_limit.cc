#include "base/parse_limit.h"

#include "base/i18n.h"

namespace velorin {

std::string parse_limit_text(std::size_t limit) {
  // A limit that follows a file's size is seldom a whole number of MiB.
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  std::string shown = limit >= kMiB ? std::to_string((limit + kMiB / 2) / kMiB) + " MiB"
                                    : std::to_string(limit >> 10) + " KiB";
  return translate("the file takes more memory to read than the limit of {}", shown);
}

std::string nesting_limit_text(std::size_t levels) {
  return translate("the file is nested too deeply to read (more than {} levels)", levels);
}

}  // namespace velorin
