#!/usr/bin/env bash
# Runs `npm ci` in ui/ when node_modules is missing or older than
# package-lock.json. Builds in several folders may call it at once, so it
# holds a lock while it checks and installs.
set -euo pipefail
ui="$(cd "$(dirname "$0")/../ui" && pwd)"
exec 9>"$ui/.npm-ci.lock"
flock 9
marker="$ui/node_modules/.package-lock.json"
if [[ ! -f "$marker" || "$ui/package-lock.json" -nt "$marker" ]]; then
  echo "installing the front end's npm packages" >&2
  (cd "$ui" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  touch "$marker"
fi
