# Shared by the tests/packages/*.sh tests (sourced; not a test itself): a
# clean Debian 12 system in a folder, made once with debootstrap from the
# Debian mirror this machine uses and kept as a tarball, so a rerun only
# unpacks it. Each test gets its own copy and throws it away.
#
#   chroot_usable || { echo "SKIP: $CHROOT_WHY"; exit 77; }
#   chroot_new DIR       a fresh system in DIR, /proc mounted; chroot_gone DIR removes it
#   in_chroot DIR CMD..  runs CMD inside it (a login-like environment, no display)
#   chroot_apt DIR ARGS  apt-get ARGS inside it, non-interactive, caching what it fetched
#
# LINEFRONT_CHROOT_CACHE is where the tarball and fetched packages are kept
# (default build/chroot beside the sources).

CHROOT_SUITE=bookworm
CHROOT_CACHE="${LINEFRONT_CHROOT_CACHE:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)/build/chroot}"
CHROOT_WHY=""

# Every archive address in the host's apt sources (deb822 or one-line), comments left out.
chroot_uris() {
  local f line
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [[ -f "$f" ]] || continue
    while read -r line; do
      case "$line" in
        URIs:*) printf '%s\n' ${line#URIs:} ;;
        deb\ *) awk '{for (i = 2; i <= NF; i++) if ($i !~ /^\[/ && $i !~ /\]$/) { print $i; exit }}' <<<"$line" ;;
      esac
    done <"$f"
  done
}

# The mirror the host's apt uses for Debian itself, and its security archive (when it uses one).
chroot_mirror() { chroot_uris | grep -m1 -E '/debian/?$'; }
chroot_security_mirror() { chroot_uris | grep -m1 -E '/debian-security/?$' || true; }

# Whether a chroot can be made here; CHROOT_WHY says why not.
chroot_usable() {
  if [[ "$(id -u)" -ne 0 ]]; then CHROOT_WHY="not root: a chroot needs root"; return 1; fi
  mkdir -p "$CHROOT_CACHE"
  if [[ -f "$CHROOT_CACHE/$CHROOT_SUITE-base.tar" ]]; then return 0; fi
  if ! command -v debootstrap >/dev/null 2>&1; then CHROOT_WHY="no debootstrap (scripts/deps.sh installs it)"; return 1; fi
  if ! CHROOT_MIRROR="$(chroot_mirror)"; then CHROOT_WHY="no Debian mirror in /etc/apt/sources.list*"; return 1; fi
  return 0
}

# Makes the cached tarball: a minimal Debian 12 with its package lists.
chroot_make_base() {
  local mirror="${CHROOT_MIRROR:-$(chroot_mirror)}" security dir
  security="$(chroot_security_mirror)"
  mkdir -p "$CHROOT_CACHE"
  dir="$(mktemp -d "$CHROOT_CACHE/base-XXXXXX")"
  echo "chroot: debootstrap $CHROOT_SUITE from $mirror (once; kept in $CHROOT_CACHE)"
  if ! debootstrap --variant=minbase --include=ca-certificates,curl "$CHROOT_SUITE" "$dir" "$mirror" \
    >"$CHROOT_CACHE/debootstrap.log" 2>&1; then
    tail -n 20 "$CHROOT_CACHE/debootstrap.log"
    chroot_unmount "$dir"
    rm -rf --one-file-system "$dir"
    return 1
  fi
  {
    echo "deb $mirror $CHROOT_SUITE main"
    echo "deb $mirror $CHROOT_SUITE-updates main"
    [[ -n "$security" ]] && echo "deb $security $CHROOT_SUITE-security main"
  } >"$dir/etc/apt/sources.list"
  rm -rf "$dir"/var/cache/apt/archives/*.deb
  tar -C "$dir" -cf "$CHROOT_CACHE/$CHROOT_SUITE-base.tar.part" .
  mv "$CHROOT_CACHE/$CHROOT_SUITE-base.tar.part" "$CHROOT_CACHE/$CHROOT_SUITE-base.tar"
  chroot_unmount "$dir"
  rm -rf --one-file-system "$dir"
}

chroot_new() {
  local dir="$1"
  [[ -f "$CHROOT_CACHE/$CHROOT_SUITE-base.tar" ]] || chroot_make_base || return 1
  mkdir -p "$dir"
  tar -C "$dir" -xf "$CHROOT_CACHE/$CHROOT_SUITE-base.tar"
  cp /etc/resolv.conf "$dir/etc/resolv.conf" 2>/dev/null || true
  # No service starts inside: maintainer scripts that ask are told no (deb-systemd-invoke, invoke-rc.d).
  printf '#!/bin/sh\nexit 101\n' >"$dir/usr/sbin/policy-rc.d"
  chmod 755 "$dir/usr/sbin/policy-rc.d"
  mount -t proc proc "$dir/proc"
  mount -t tmpfs -o mode=1777 tmpfs "$dir/dev/shm" 2>/dev/null || { mkdir -p "$dir/dev/shm" && mount -t tmpfs -o mode=1777 tmpfs "$dir/dev/shm"; }
  mkdir -p "$CHROOT_CACHE/archives"
  cp -n "$CHROOT_CACHE"/archives/*.deb "$dir/var/cache/apt/archives/" 2>/dev/null || true
}

# Stops the processes this test started inside DIR (those whose root is DIR), by their ids.
chroot_kill() {
  local dir p pids=()
  dir="$(realpath "$1")"
  for p in /proc/[0-9]*; do
    [[ "$(readlink "$p/root" 2>/dev/null)" == "$dir" ]] && pids+=("${p#/proc/}")
  done
  ((${#pids[@]} == 0)) || kill -9 "${pids[@]}" 2>/dev/null || true
}

# Unmounts everything below DIR (deepest first).
chroot_unmount() {
  local dir m
  dir="$(realpath "$1")"
  while read -r m; do umount -l "$m" 2>/dev/null || true; done < <(awk -v d="$dir/" 'index($2, d) == 1 { print $2 }' /proc/mounts | sort -r)
}

# Keeps what apt fetched for the next run, then removes DIR (never across a mount).
chroot_gone() {
  local dir="$1"
  [[ -d "$dir" ]] || return 0
  cp -n "$dir"/var/cache/apt/archives/*.deb "$CHROOT_CACHE/archives/" 2>/dev/null || true
  chroot_unmount "$dir"
  if awk -v d="$(realpath "$dir")/" 'index($2, d) == 1 { found = 1 } END { exit !found }' /proc/mounts; then
    echo "chroot: $dir still has mounts; left in place"
    return 1
  fi
  rm -rf --one-file-system "$dir"
}

in_chroot() {
  local dir="$1"
  shift
  env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive chroot "$dir" "$@"
}

chroot_apt() {
  local dir="$1"
  shift
  # A dropped connection to the mirror is fetched again (a network fault, not the packages').
  in_chroot "$dir" apt-get -y -q -o Dpkg::Use-Pty=0 -o APT::Keep-Downloaded-Packages=true -o Acquire::Retries=3 "$@"
}
