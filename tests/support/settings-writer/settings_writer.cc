// settings-writer PATH COUNT VARIANT
//
// Saves settings.json at PATH (a file of that name) COUNT times (0: until
// killed) through the program's own settings save, as a process's state
// makes it, with roots that differ in length by VARIANT, so that bytes of two
// writers mixed into one file would not read as valid settings. Prints one
// "." after each save. Exits 1 with the error on the first failed save.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/app_state.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: settings-writer PATH COUNT VARIANT\n", stderr);
    return 2;
  }
  const std::filesystem::path path = argv[1];
  const long count = std::strtol(argv[2], nullptr, 10);
  const int variant = std::atoi(argv[3]);
  velorin::Settings settings;
  for (int i = 0; i <= variant; ++i)
    settings.roots.push_back("~/root-of-writer-" + std::to_string(variant));
  settings.scan_interval_minutes = static_cast<std::uint32_t>(variant + 1);
  velorin::AppState state(path.parent_path(), path.parent_path(), velorin::Settings{},
                          std::nullopt);
  for (long i = 0; count == 0 || i < count; ++i) {
    auto saved = velorin::update_settings(state, [&](velorin::Settings& file) {
      file.roots = settings.roots;
      file.scan_interval_minutes = settings.scan_interval_minutes;
    });
    if (!saved) {
      std::fprintf(stderr, "save %ld failed: %s\n", i, saved.error().c_str());
      return 1;
    }
    std::fputc('.', stdout);
    std::fflush(stdout);
  }
  return 0;
}
