#!/usr/bin/env bash
# The Debian 12 packages that building, testing and playing Linefront need.
#
# Sourced by scripts/test and scripts/play, which call lf_ensure_deps; run on
# its own it checks (and, as root, installs) them. Nothing is fetched from
# anywhere but Debian's own archive.

# What building and playing needs: scripts/play installs only these.
LF_DEB_PLAY=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config
  # libraries
  libsqlite3-dev libspdlog-dev libfmt-dev libboost-dev libmsgpack-cxx-dev libcli11-dev libssl-dev libhiredis-dev
  libsdl2-dev libsdl2-ttf-dev libsdl2-mixer-dev libsdl2-image-dev libepoxy-dev libpng-dev
  libavcodec-dev libavformat-dev libswscale-dev libavutil-dev libfontconfig-dev
  # fonts: Latin and Japanese
  fonts-dejavu-core fonts-ipafont-gothic
  # OpenGL without a vendor driver
  libgl1-mesa-dri libegl1
)

# What the tests, benchmarks, fuzzing and the packages need on top (scripts/test, scripts/package).
LF_DEB_TEST=(
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  # a window without a screen: tests and screenshots
  xvfb xauth mesa-utils
  # test helpers
  nodejs npm iproute2 nftables procps curl python3 sqlite3 openssl
  # several room servers: their shared directory and their front door (scripts/cluster, tests, bench)
  redis-server haproxy
  # end-to-end runs: pointer events into the window, screen grabs
  xdotool x11-apps netpbm
  # packages and what checks them: man pages, .deb building and linting, desktop and AppStream data, the unit
  help2man dpkg-dev debhelper lintian desktop-file-utils appstream systemd
  # a clean Debian 12 in a folder, for installing the packages and the Containerfile's steps (tests/packages)
  debootstrap
)

LF_DEB_PACKAGES=("${LF_DEB_PLAY[@]}" "${LF_DEB_TEST[@]}")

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
#   lf_ensure_deps        everything (tests, packages)
#   lf_ensure_deps play   only what building and playing needs
lf_ensure_deps() {
  local wanted=("${LF_DEB_PACKAGES[@]}")
  [[ "${1:-}" == "play" ]] && wanted=("${LF_DEB_PLAY[@]}")
  if ! command -v dpkg-query >/dev/null 2>&1; then
    echo "linefront: this is not a Debian system; install the equivalents of: ${wanted[*]}" >&2
    return 1
  fi
  lf_install_packages "${wanted[@]}"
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
  lf_ensure_deps "$@"
fi
