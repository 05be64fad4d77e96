/*
 * Runs the app on a copied command line.
 */
#include <string>
#include <vector>

#include "app/entry.h"

int main(int argc, char** argv) {
  // The range stops before argv's closing null.
  std::vector<std::string> args(argv, argv + argc);
  return velorin::run_app(args, nullptr);
}
