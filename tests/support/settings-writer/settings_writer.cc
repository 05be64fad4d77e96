// settings-writer PATH COUNT VARIANT
//
// Saves settings.json at PATH COUNT times (0: until killed) through the
// program's own settings writer, with roots that differ in length by
// VARIANT, so that bytes of two writers mixed into one file would not read
// as valid settings. Prints one "." after each save. Exits 1 with the error
// on the first failed save.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/settings_file.h"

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
  for (long i = 0; count == 0 || i < count; ++i) {
    if (auto written = velorin::write_settings_file(path, settings); !written) {
      std::fprintf(stderr, "save %ld failed: %s\n", i, written.error().message().c_str());
      return 1;
    }
    std::fputc('.', stdout);
    std::fflush(stdout);
  }
  return 0;
}
