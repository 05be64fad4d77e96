/*
 * Orders paths by splitting both into components and comparing the two lists from the front.
 */
#include "scan/path_order.h"

#include <algorithm>

#include "base/paths.h"

namespace velorin {

bool path_components_less(const std::filesystem::path& a, const std::filesystem::path& b) {
  const auto left = path_components(a);
  const auto right = path_components(b);
  return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(),
                                      [](const PathComponent& x, const PathComponent& y) {
                                        // Kind decides first; text is compared only between
                                        // components of the same kind.
                                        if (x.kind != y.kind) return x.kind < y.kind;
                                        return x.text < y.text;
                                      });
}

}  // namespace velorin
