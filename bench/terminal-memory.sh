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
. bench/window-build.sh
window_build velorin
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" \
  node bench/terminal_memory.mjs "$BUILD/velorin" "$IDENTIFIER" "$BUILD/terminal-memory"
