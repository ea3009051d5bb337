#!/usr/bin/env bash
# The Debian 12 packages that building, testing and playing Linefront need.
#
# Sourced by scripts/test and scripts/play, which call lf_ensure_deps; run on
# its own it checks (and, as root, installs) them. Nothing is fetched from
# anywhere but Debian's own archive.

LF_DEB_PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # libraries
  libsqlite3-dev libspdlog-dev libfmt-dev libboost-dev libmsgpack-cxx-dev libcli11-dev libssl-dev
  libsdl2-dev libsdl2-ttf-dev libsdl2-mixer-dev libsdl2-image-dev libepoxy-dev
  libavcodec-dev libavformat-dev libswscale-dev libavutil-dev libfontconfig-dev
  # fonts: Latin and Japanese
  fonts-dejavu-core fonts-ipafont-gothic
  # a window without a screen: tests and screenshots
  xvfb xauth mesa-utils libgl1-mesa-dri libegl1
  # test helpers
  nodejs npm iproute2 nftables procps curl python3 sqlite3 openssl
  # end-to-end runs: pointer events into the window, screen grabs
  xdotool x11-apps netpbm
)

# The browser build and its tests (scripts/build-web, tests/browser): the
# compiler, a browser to drive headless, and the encoders for precompressed
# files and WebM clips. npm packages come from tests/browser/package-lock.json.
LF_WEB_DEB_PACKAGES=(emscripten chromium brotli ffmpeg)

# Packages that another install may provide under a different name: a
# Node.js build that bundles npm conflicts with Debian's npm package, so the
# command is what counts.
declare -A LF_DEB_COMMANDS=([nodejs]=node [npm]=npm)

# Prints the packages of the arguments that are not installed, one a line.
lf_missing_packages() {
  local p status cmd
  for p in "$@"; do
    status="$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)"
    [[ "$status" == "install ok installed" ]] && continue
    cmd="${LF_DEB_COMMANDS[$p]:-}"
    [[ -n "$cmd" ]] && command -v "$cmd" >/dev/null 2>&1 && continue
    printf '%s\n' "$p"
  done
}

# Installs what is missing when root; otherwise prints the command and fails.
lf_ensure_deps() {
  if ! command -v dpkg-query >/dev/null 2>&1; then
    echo "linefront: this is not a Debian system; install the equivalents of: ${LF_DEB_PACKAGES[*]}" >&2
    return 1
  fi
  lf_install_packages "${LF_DEB_PACKAGES[@]}"
}

lf_ensure_web_deps() { lf_install_packages "${LF_WEB_DEB_PACKAGES[@]}"; }

# Installs those of the arguments that are missing (as root), else prints the command and fails.
lf_install_packages() {
  local missing=()
  mapfile -t missing < <(lf_missing_packages "$@")
  ((${#missing[@]} == 0)) && return 0
  if [[ "$(id -u)" -ne 0 ]]; then
    echo "linefront: missing Debian packages. As root, run:" >&2
    echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
    return 1
  fi
  echo "linefront: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
}

if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
  set -euo pipefail
  lf_ensure_deps
fi
