#!/usr/bin/env bash
# `make`, `make run`, `make scan` and `make install` build the programs and
# the desktop module, and none of the tests. Each target runs for real
# against a fresh build folder, with a cmake on PATH that configures as
# cmake does but answers the build with the commands ninja would run for it
# (and the install with nothing); a stand-in program takes the place of
# the one `make run` and `make scan` start.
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
  --build) exec ninja -C "\$2" -t commands >>"$work/steps" ;;
  --install) exit 0 ;;
  *) exec "$real_cmake" "\$@" ;;
esac
WRAPPER
chmod +x "$work/bin/cmake"

failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }
for target in build run scan install; do
  build="$work/build-$target"
  mkdir "$build"
  printf '#!/bin/sh\n' >"$build/velorin"
  chmod +x "$build/velorin"
  : >"$work/steps"
  # -o deps: the packages are there already; the build folder is a fresh one.
  if ! PATH="$work/bin:$PATH" make --no-print-directory -C "$repo" -o deps "$target" \
    BUILD="$build" PREFIX="$work/prefix" GENERATOR=Ninja >"$work/log" 2>&1; then
    cat "$work/log" >&2
    fail "make $target"
    continue
  fi
  for program in velorin velorin-desktop.so velorin-cmd; do
    grep -qE -- "-o $program( |\$)" "$work/steps" || fail "make $target does not build $program"
  done
  if grep -E '/tests/|gtest|gmock' "$work/steps" >"$work/tests"; then
    fail "make $target builds tests, $(wc -l <"$work/tests") commands, the first: $(head -n 1 "$work/tests" | cut -c1-300)"
  fi
done

[ "$failed" = 0 ] || exit 1
echo "1 passed, 0 failed"
