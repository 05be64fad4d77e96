#!/bin/sh
# The scan benchmark: builds velorin and the floor (Release) in build-bench/,
# then times `velorin --scan-json` on a large generated home against the
# floor (one `find` over the home plus the scan's git commands for every
# repository, 8 at a time), in pairs, and prints the median ratio. Extra
# arguments go to bench/scan_bench.py (--repos N, --runs N,
# --claude-json-mb N, --keep, --reuse FOLDER).
set -eu
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-bench}
JOBS=${JOBS:-4}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELORIN_BUILD_TESTS=OFF \
  -DVELORIN_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$BUILD" -j"$JOBS" --target velorin scan-floor >/dev/null
IDENTIFIER=$(sed -n 's/^VELORIN_IDENTIFIER:STRING=//p' "$BUILD/CMakeCache.txt")
exec python3 bench/scan_bench.py --velorin "$BUILD/velorin" --floor "$BUILD/bench/scan-floor" \
  --identifier "${IDENTIFIER:-dev.velorin.app}" "$@"
