/*
 * Cuts a name to the kernel's limit before giving it to the calling thread, because
 * pthread_setname_np refuses a longer name instead of shortening it.
 */
#include "platform/thread_name.h"

#include <pthread.h>

#include "base/text.h"

namespace velorin {

std::string kernel_thread_name(std::string_view name) {
  if (name.size() <= kThreadNameLimit) return std::string(name);
  const std::string_view kept = name.substr(0, kThreadNameLimit);
  return std::string(kept.substr(0, kept.size() - utf8_unfinished_tail(kept)));
}

void name_current_thread(std::string_view name) {
  const std::string kept = kernel_thread_name(name);
  (void)pthread_setname_np(pthread_self(), kept.c_str());
}

}  // namespace velorin
