#include <cstdio>

int main() {
  std::fprintf(stderr, "Velorin's desktop start is not built yet.\n");
  return 1;
}
