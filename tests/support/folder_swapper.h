#pragma once

// Another process of the same user playing with a folder on the way to
// what the program changes: a thread exchanges the folder with a symbolic
// link to a folder outside, again and again (one atomic exchange each
// time), while the program works. When the run ends the folder is put back
// in its place.

#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

namespace velorin::testing {

class FolderSwapper {
 public:
  // `folder` is a real folder, `link` a link to the outside folder; both
  // exist and lie in the same folder.
  FolderSwapper(std::filesystem::path folder, std::filesystem::path link)
      : folder_(std::move(folder)), link_(std::move(link)) {}

  // Runs `act` while the two are being exchanged, then stops and puts the
  // folder back. Gives the number of exchanges made meanwhile.
  std::size_t while_swapping(const std::function<void()>& act) {
    std::atomic<bool> stop{false};
    std::atomic<bool> started{false};
    std::size_t swaps = 0;
    std::thread swapper([&] {
      while (!stop.load()) {
        if (exchange()) ++swaps;
        started.store(true);
      }
    });
    // The act begins once the exchanging runs, so both orders are met.
    while (!started.load()) std::this_thread::yield();
    act();
    stop.store(true);
    swapper.join();
    if (swaps % 2 == 1) exchange();
    return swaps;
  }

 private:
  bool exchange() {
    return ::renameat2(AT_FDCWD, folder_.c_str(), AT_FDCWD, link_.c_str(), RENAME_EXCHANGE) == 0;
  }

  std::filesystem::path folder_;
  std::filesystem::path link_;
};

}  // namespace velorin::testing
