#!/bin/sh
# What a session's terminal costs the window (bench/terminal_memory.mjs):
# builds the desktop program optimised (Release, with the window open to
# WebKitWebDriver, in build-bench/; BUILD= and JOBS= change the folder and
# the build's parallelism), then opens sessions whose agent fills their
# scrollback (VELORIN_TERMINALS=N of them, 4 by default) on a virtual
# display with a session bus of its own, and prints the web process's
# memory after each. The driver's log goes to $BUILD/terminal-memory/.
set -eu
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-bench}
JOBS=${JOBS:-4}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELORIN_BUILD_TESTS=ON \
  -DVELORIN_BUILD_BENCHMARKS=ON -DVELORIN_WINDOW_AUTOMATION=ON >/dev/null
cmake --build "$BUILD" -j"$JOBS" --target velorin >/dev/null
IDENTIFIER=$(sed -n 's/^VELORIN_IDENTIFIER:STRING=//p' "$BUILD/CMakeCache.txt")
BUILD=$(realpath "$BUILD")
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" \
  node bench/terminal_memory.mjs "$BUILD/velorin" "${IDENTIFIER:-dev.velorin.app}" "$BUILD/terminal-memory"
