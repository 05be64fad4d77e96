#include "platform/thread_name.h"

#include <pthread.h>

namespace velorin {

std::string kernel_thread_name(std::string_view name) {
  if (name.size() <= kThreadNameLimit) return std::string(name);
  std::size_t end = kThreadNameLimit;
  // Step back over continuation bytes so that no character is split.
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return std::string(name.substr(0, end));
}

void name_current_thread(std::string_view name) {
  const std::string kept = kernel_thread_name(name);
  (void)pthread_setname_np(pthread_self(), kept.c_str());
}

}  // namespace velorin
