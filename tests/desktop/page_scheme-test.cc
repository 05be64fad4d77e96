/*
 * Pins down which addresses count as the program's own page: the table pairs each address with the
 * file path it maps to, or nullopt, and one loop puts both functions to every row.
 */
#include "desktop/page_scheme.h"

#include <gtest/gtest.h>

namespace velorin {
namespace {

TEST(PageScheme, OnlyTheProgramsOwnOriginIsThePage) {
  struct Case {
    const char* uri;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"velorin://localhost/", "/index.html"},
      {"velorin://localhost", "/index.html"},
      {"velorin://localhost/index.html", "/index.html"},
      {"velorin://localhost/assets/index-1.js?v=2#top", "/assets/index-1.js"},
      {"velorin://localhost.evil.example/", std::nullopt},
      {"velorin://localhost:8080/", std::nullopt},
      {"velorin://other/", std::nullopt},
      {"https://localhost/", std::nullopt},
      {"http://velorin://localhost/", std::nullopt},
      {"about:blank", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(page_path_of(c.uri), c.path) << c.uri;
    // The two functions must agree: an address is a page exactly when it has a path.
    EXPECT_EQ(is_page_uri(c.uri), c.path.has_value()) << c.uri;
  }
}

}  // namespace
}  // namespace velorin
