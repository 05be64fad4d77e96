# Sourced by the window benchmarks (refresh-soak.sh, terminal-memory.sh):
# `window_build TARGET...` builds the targets optimised (Release, with the
# window open to WebKitWebDriver) in $BUILD (build-bench/ by default; JOBS=
# sets the build's parallelism), then sets BUILD to its full path and
# IDENTIFIER to the program's identifier. Run from the repository's top.
window_build() {
  BUILD=${BUILD:-build-bench}
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELORIN_BUILD_TESTS=ON \
    -DVELORIN_BUILD_BENCHMARKS=ON -DVELORIN_WINDOW_AUTOMATION=ON >/dev/null
  cmake --build "$BUILD" -j"${JOBS:-4}" --target "$@" >/dev/null
  IDENTIFIER=$(sed -n 's/^VELORIN_IDENTIFIER:STRING=//p' "$BUILD/CMakeCache.txt")
  IDENTIFIER=${IDENTIFIER:-dev.velorin.app}
  BUILD=$(realpath "$BUILD")
}
