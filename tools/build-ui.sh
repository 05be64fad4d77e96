#!/usr/bin/env bash
# Builds the front end into the given folder: installs the npm packages
# first when they are missing or package-lock.json changed since, then
# type-checks and bundles. Used by the CMake build.
#   tools/build-ui.sh OUT_DIR
set -euo pipefail
out=${1:?usage: build-ui.sh OUT_DIR}
ui="$(cd "$(dirname "$0")/../ui" && pwd)"
"$(dirname "$0")/npm-ci-if-needed.sh"
cd "$ui"
node_modules/.bin/tsc --noEmit
node_modules/.bin/vite build --logLevel warn --outDir "$out" --emptyOutDir
