#include "platform/hostname.h"

#include <unistd.h>

#include <array>
#include <climits>
#include <string_view>

#include "base/text.h"

namespace velorin {

std::string host_name() {
  std::array<char, HOST_NAME_MAX + 1> buffer{};
  if (::gethostname(buffer.data(), buffer.size()) != 0) return {};
  buffer.back() = '\0';  // a truncated name may come without its terminator
  return lossy_utf8(std::string_view(buffer.data()));
}

}  // namespace velorin
