#!/bin/sh
# The scan benchmark: builds velorin (Release) in build-bench/, then times
# `velorin --scan-json` on a large generated home against the floor (one
# `find` over the home plus `git status` of every repository, 8 at a time)
# and prints the ratio. Extra arguments go to bench/scan_bench.py
# (--repos N, --runs N, --claude-json-mb N, --keep).
set -eu
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-bench}
JOBS=${JOBS:-4}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELORIN_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j"$JOBS" --target velorin >/dev/null
IDENTIFIER=$(sed -n 's/^VELORIN_IDENTIFIER:STRING=//p' "$BUILD/CMakeCache.txt")
exec python3 bench/scan_bench.py --velorin "$BUILD/velorin" --identifier "${IDENTIFIER:-dev.velorin.app}" "$@"
