#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/json/json.h"
#include "base/toml.h"
#include "harness/canonical_json.h"
#include "harness/hooks_text.h"
#include "scan/host_files.h"
#include "support/repeated_text.h"

namespace velorin {
namespace {

using testing::repeated;

// A scan worker is a thread with the system's default stack, 8 MiB (2 MiB
// where the stack has no limit): the deepest files the readers accept are
// read and walked here on a sixteenth of that, sanitizers included.
constexpr std::size_t kSmallStack = 512 * 1024;

void on_small_stack(const std::function<void()>& body) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, kSmallStack), 0);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&body)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(DeepFiles, TheDeepestAcceptedFilesAreWalkedOnASmallStack) {
  // Each "[{a = " is two levels; the table and key parts before it more.
  const std::size_t pairs = (kTomlDepthLimit - 4) / 2;
  const std::string toml_text =
      "[t.u]\nv.w = " + repeated("[{a = ", pairs) + "1" + repeated("}]", pairs) + "\n";
  // The hooks around the deep hook take four levels of the reader's 128.
  const std::string deep_hook = repeated("[", 124) + repeated("]", 124);
  const std::string json_text = "{\"Stop\": [{\"hooks\": [" + deep_hook + "]}]}";

  std::string toml_canonical;
  std::string hook_command;
  on_small_stack([&] {
    auto table = parse_toml(toml_text);
    ASSERT_TRUE(table.ok()) << table.error().message();
    json::Value config = toml_to_json(*table);
    toml_canonical = canonical_json_text(config);
    json::Value copy = config;

    auto hooks = json::parse(json_text);
    ASSERT_TRUE(hooks.ok()) << hooks.error().to_string();
    const auto listed = list_hooks(*hooks);
    ASSERT_EQ(listed.size(), 1u);
    hook_command = listed[0].command;
  });
  EXPECT_EQ(toml_canonical, R"({"t":{"u":{"v":{"w":)" + repeated(R"([{"a":)", pairs) + "1" +
                                repeated("}]", pairs) + "}}}}");
  EXPECT_EQ(hook_command, deep_hook);
}

}  // namespace
}  // namespace velorin
