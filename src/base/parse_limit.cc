#include "base/parse_limit.h"

#include "base/i18n.h"

namespace velorin {

std::string parse_limit_text(std::size_t limit) {
  std::string shown = limit % (std::size_t{1} << 20) == 0 ? std::to_string(limit >> 20) + " MiB"
                                                          : std::to_string(limit >> 10) + " KiB";
  return translate("the file takes more memory to read than the limit of {}", shown);
}

}  // namespace velorin
