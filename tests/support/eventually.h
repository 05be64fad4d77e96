#pragma once

// Waits for a condition that another thread or process brings about,
// checking it every few milliseconds until `patience` has passed.

#include <chrono>
#include <thread>

namespace velorin::testing {

template <class Check>
bool eventually(Check check, std::chrono::milliseconds patience = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!check()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace velorin::testing
