#!/bin/sh
# The refresh soak (bench/refresh_soak.mjs): builds the desktop program, the
# command driver and the fake agent optimised (Release, with the window open
# to WebKitWebDriver, in build-bench/;
# BUILD= and JOBS= change the folder and the build's parallelism), then
# runs 110 rounds of a day's mixed use in the program's window (each a
# refresh and a page switch; a project's sheet, a validation, Add project
# and the language in some; `--rounds N` or VELORIN_SOAK_ROUNDS=N for another
# count; `--terminals N` or VELORIN_SOAK_TERMINALS=N keeps N claude sessions
# with full terminals open through them; `--mix PARTS`, `--page PAGE` and
# `--light` narrow a run down to one use, see bench/README.md) on a virtual
# display with a session
# bus of its own, and prints its resident memory and threads along the way,
# beside the memory of its web process (which holds the page) and network
# process, what the page holds after each page's visit and how long the page
# switches take. Figures and the driver's log go to $BUILD/soak/.
#
#   bench/refresh-soak.sh [--rounds N] [--terminals N] [--mix PARTS] [--page PAGE] [--light]
set -eu
cd "$(dirname "$0")/.."
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) VELORIN_SOAK_ROUNDS=$2; export VELORIN_SOAK_ROUNDS; shift 2 ;;
    --terminals) VELORIN_SOAK_TERMINALS=$2; export VELORIN_SOAK_TERMINALS; shift 2 ;;
    --mix) VELORIN_SOAK_MIX=$2; export VELORIN_SOAK_MIX; shift 2 ;;
    --page) VELORIN_SOAK_PAGE=$2; export VELORIN_SOAK_PAGE; shift 2 ;;
    --light) VELORIN_SOAK_HOME=light; export VELORIN_SOAK_HOME; shift ;;
    *) echo "usage: bench/refresh-soak.sh [--rounds N] [--terminals N] [--mix PARTS] [--page PAGE] [--light]" >&2; exit 2 ;;
  esac
done
. bench/window-build.sh
window_build velorin velorin-cmd fake-agent
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" \
  node bench/refresh_soak.mjs "$BUILD/velorin" "$IDENTIFIER" "$BUILD/soak" \
  "$BUILD/velorin-cmd" "$BUILD/tests/fake-agent"
