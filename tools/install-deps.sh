#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is
# missing. Quick and silent when everything is already there.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config lld git git-lfs
  libgtest-dev libgmock-dev
  libtomlplusplus-dev libssl-dev libpcre2-dev libglib2.0-dev
  libcurl4-openssl-dev libsodium-dev libbrotli-dev brotli
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libnotify-dev
  webkit2gtk-driver xvfb xauth x11-utils dbus dbus-x11 minisign
  nodejs npm
  locales
  libbenchmark-dev nlohmann-json3-dev
  clang-format
)

# One query for all of them: dpkg reads its database once, not once a
# package (seconds on a busy machine, at every make).
declare -A installed=()
while read -r pkg status; do
  if [[ "$status" == "install ok installed" ]]; then installed[$pkg]=1; fi
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null || true)

missing=()
for pkg in "${PACKAGES[@]}"; do
  if [[ -z "${installed[$pkg]:-}" ]]; then
    # npm may come with the machine's own Node.js instead of Debian's.
    if [[ "$pkg" == npm || "$pkg" == nodejs ]] && command -v "${pkg/nodejs/node}" >/dev/null 2>&1; then
      continue
    fi
    missing+=("$pkg")
  fi
done

if ((${#missing[@]} > 0)); then
  echo "installing: ${missing[*]}" >&2
  SUDO=()
  if [[ $(id -u) -ne 0 ]]; then SUDO=(sudo); fi
  "${SUDO[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# The front end's npm packages are installed by the build's front-end step
# (tools/build-ui.sh), beside the compiler's work rather than before it.
