#pragma once

#include <string>
#include <string_view>

namespace velorin {

// Linux keeps at most 15 bytes of a thread's name.
inline constexpr std::size_t kThreadNameLimit = 15;

// The name as the kernel will keep it: cut to 15 bytes, never inside a UTF-8
// character.
std::string kernel_thread_name(std::string_view name);

// Names the calling thread. Naming is a courtesy to debuggers and process
// lists: a failure is ignored and never stops the thread's work.
void name_current_thread(std::string_view name);

}  // namespace velorin
