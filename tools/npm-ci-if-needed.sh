#!/usr/bin/env bash
# Runs `npm ci` in ui/ when node_modules is missing or older than
# package-lock.json. Builds in several folders may call it at once, so it
# holds a lock while it checks and installs.
#
# With --before-build (CMake's configure step) it installs nothing while the
# npm registry answers: the build then installs beside the compiler's work.
# Where the registry does not answer (no network), npm would try for minutes
# before it fails, while the compiler works on: the packages are installed
# from npm's own cache at once instead, and without them the build stops
# here, before anything compiles, with why the registry did not answer.
#   tools/npm-ci-if-needed.sh [--before-build]
set -euo pipefail
ui="$(cd "$(dirname "$0")/../ui" && pwd)"
before_build=false
[[ "${1:-}" == --before-build ]] && before_build=true
exec 9>"$ui/.npm-ci.lock"
flock 9
marker="$ui/node_modules/.package-lock.json"
if [[ -f "$marker" && ! "$ui/package-lock.json" -nt "$marker" ]]; then
  exit 0
fi
cd "$ui"
offline=()
if $before_build; then
  if ping_error=$(npm ping --fetch-retries=0 --fetch-timeout=15000 --loglevel=error 2>&1 >/dev/null); then
    exit 0
  fi
  echo "the npm registry does not answer; installing the front end's npm packages from npm's cache" >&2
  offline=(--offline)
else
  echo "installing the front end's npm packages" >&2
fi
if ! npm ci "${offline[@]}" --no-audit --no-fund --loglevel=error >/dev/null; then
  echo "cannot install the front end's npm packages into $ui/node_modules (npm ci failed, above)." >&2
  if [[ ${#offline[@]} -gt 0 ]]; then
    # Why the registry did not answer is told only when it matters: an
    # offline install that succeeds shows no npm error.
    echo "$ping_error" | grep -v "complete log" >&2 || true
    echo "npm's cache lacks some of them: connect to the npm registry, then build again." >&2
  fi
  exit 1
fi
touch "$marker"
