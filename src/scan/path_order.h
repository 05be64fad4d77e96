#pragma once

// The order of paths component by component: "x/rules.md" comes before
// "x-y/rules.md" because the name "x" sorts before "x-y", although the whole
// text "x-" sorts before "x/" byte by byte. Lists shown as file trees use it;
// ids and names keep plain byte order.

#include <filesystem>

namespace velorin {

// Compares the paths' components one by one (a root before "." before ".."
// before names; names byte by byte); a path that is a leading part of the
// other comes first. Repeated and trailing separators do not count.
bool path_components_less(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace velorin
