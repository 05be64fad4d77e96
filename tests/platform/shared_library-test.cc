/*
 * Checks that functions are looked up in a shared library by name and kept as a table that later
 * callers share. The caller's fill function takes each pointer and returns an error text, or
 * nothing on success. Failed lookups and failed opens both come back as text.
 */
#include "platform/shared_library.h"

#include <gtest/gtest.h>

#include <cstring>

namespace velorin {
namespace {

struct StringFunctions {
  size_t (*length)(const char*);
};

struct MissingFunctions {
  void (*missing)();
};

TEST(SharedLibrary, FunctionsAreTakenOnceFromTheOpenedLibrary) {
  int fills = 0;
  // The lambda captures nothing and can still reach a static, which is pointed at this run's own
  // count.
  static int* counter = nullptr;
  counter = &fills;
  auto fill = [](void* library, StringFunctions& f) -> std::optional<std::string> {
    ++*counter;
    if (!take_function(library, "strlen", f.length)) return "no strlen";
    return std::nullopt;
  };
  auto first = library_functions<StringFunctions>("libc.so.6", fill);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first.value()->length("seven c"), 7u);
  auto second = library_functions<StringFunctions>("libc.so.6", fill);
  ASSERT_TRUE(second.ok());
  // The same address and a single fill show that the second call reuses the first table.
  EXPECT_EQ(second.value(), first.value());
  EXPECT_EQ(fills, 1);
}

TEST(SharedLibrary, AMissingFunctionOrLibraryIsAnErrorText) {
  auto missing = library_functions<MissingFunctions>(
      "libc.so.6", [](void* library, MissingFunctions& f) -> std::optional<std::string> {
        if (!take_function(library, "velorin_no_such_function", f.missing))
          return "no such function";
        return std::nullopt;
      });
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "no such function");

  auto absent = open_shared_library("libvelorin-no-such-library.so.1");
  ASSERT_FALSE(absent.ok());
  EXPECT_NE(absent.error().find("libvelorin-no-such-library.so.1"), std::string::npos);
}

}  // namespace
}  // namespace velorin
