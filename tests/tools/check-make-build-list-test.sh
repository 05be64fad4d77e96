#!/usr/bin/env bash
# `make`, `make run`, `make scan` and `make install` build the programs and
# the desktop module, and none of the tests. Each target runs for real, one
# after the other as a user would run them, against one build folder that
# starts fresh, with a cmake on PATH that configures as cmake does but
# answers the build with every command ninja would run for it, built or not
# (and the install with nothing); a stand-in program takes the place of the
# one `make run` and `make scan` start.
#
#   check-make-build-list-test.sh
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
real_cmake="$(command -v cmake)"
mkdir "$work/bin"
cat >"$work/bin/cmake" <<WRAPPER
#!/usr/bin/env bash
case "\$1" in
  --build) exec ninja -C "\$2" -t commands >>"\$STEPS" ;;
  --install) exit 0 ;;
  *) exec "$real_cmake" "\$@" ;;
esac
WRAPPER
chmod +x "$work/bin/cmake"

# Only the first target configures the folder from nothing (seconds of a
# core, most of them asking pkg-config); the others configure it again as
# each make does, from the cache.
build="$work/build"
mkdir "$build"
printf '#!/bin/sh\n' >"$build/velorin"
chmod +x "$build/velorin"
check_target() {
  local target="$1" steps="$work/steps-$1" log="$work/log-$1"
  : >"$steps"
  # -o deps: the packages are there already; the build folder is the check's own.
  if ! PATH="$work/bin:$PATH" STEPS="$steps" make --no-print-directory -C "$repo" -o deps "$target" \
    BUILD="$build" PREFIX="$work/prefix-$target" GENERATOR=Ninja >"$log" 2>&1; then
    cat "$log"
    echo "FAIL: make $target"
    return
  fi
  for program in velorin velorin-desktop.so velorin-cmd; do
    grep -qE -- "-o $program( |\$)" "$steps" || echo "FAIL: make $target does not build $program"
  done
  if grep -E '/tests/|gtest|gmock' "$steps" >"$work/tests-$target"; then
    echo "FAIL: make $target builds tests, $(wc -l <"$work/tests-$target") commands, the first: $(head -n 1 "$work/tests-$target" | cut -c1-300)"
  fi
}

for target in build run scan install; do
  check_target "$target" >"$work/result-$target" 2>&1
done

failed=0
for target in build run scan install; do
  if [ -s "$work/result-$target" ]; then
    cat "$work/result-$target" >&2
    failed=1
  fi
done
[ "$failed" = 0 ] || exit 1
echo "1 passed, 0 failed"
