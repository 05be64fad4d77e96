#!/bin/sh
# What the Sessions page costs while nothing happens (bench/sessions_idle.mjs):
# builds the desktop program optimised (Release, with the window open to
# WebKitWebDriver, in build-bench/; BUILD= and JOBS= change the folder and
# the build's parallelism), opens its Sessions page in a home of 10,000
# sessions on a virtual display with a session bus of its own, leaves it
# alone and prints the CPU share of the program and of its web process.
#
#   bench/sessions-idle.sh [SESSIONS]
set -eu
cd "$(dirname "$0")/.."
if [ $# -gt 0 ]; then VELORIN_IDLE_SESSIONS=$1; export VELORIN_IDLE_SESSIONS; fi
. bench/window-build.sh
window_build velorin
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" \
  node bench/sessions_idle.mjs "$BUILD/velorin" "$IDENTIFIER" "$BUILD/idle"
