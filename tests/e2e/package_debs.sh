#!/usr/bin/env bash
# The Debian packages of this build: CPack makes both, lintian finds no
# error in them, they unpack into a scratch root (no container engine here)
# and both programs start from there with their data; the systemd unit
# verifies and keeps its exposure score low. Args: build dir, source dir.
set -euo pipefail
build="$(cd "$1" && pwd)"
src="$(cd "$2" && pwd)"
source "$(dirname "$0")/lib/installed.bash"
work="$(mktemp -d "${TMPDIR:-/tmp}/linefront-debs-XXXXXX")"
trap 'rm -rf "$work"' EXIT

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { tail -n 40 "$work/cpack.log"; exit 1; }
game_deb="$(ls "$work"/out/linefront_*.deb)"
rooms_deb="$(ls "$work"/out/linefront-rooms_*.deb)"

for deb in "$game_deb" "$rooms_deb"; do
  dpkg-deb --field "$deb" Depends | grep -q "libc6" || { echo "FAIL: $deb declares no library dependencies"; exit 1; }
done
# Every declared dependency names a real package: the build machine has each one installed
# (by name, or as what an installed package provides).
dpkg-query -W -f='${db:Status-Abbrev} ${Package} ${Provides}\n' | awk '$1 == "ii" { $1 = ""; print }' |
  tr ', ' '\n\n' | sed 's/(.*//; /^$/d; s/:.*//' | sort -u >"$work/installed-names"
for deb in "$game_deb" "$rooms_deb"; do
  while read -r dep; do
    [[ -n "$dep" ]] || continue
    grep -qx -- "$dep" "$work/installed-names" ||
      { echo "FAIL: $(basename "$deb") depends on $dep, which no installed package is or provides here"; exit 1; }
  done < <(dpkg-deb --field "$deb" Depends | tr ',' '\n' | sed 's/(.*)//; s/|.*//; s/ //g')
done
dpkg-deb --field "$game_deb" Depends | grep -q "fonts-ipafont-gothic" || { echo "FAIL: the game does not depend on its fonts"; exit 1; }
dpkg-deb --info "$rooms_deb" conffiles | grep -qx "/etc/linefront/rooms.conf" || { echo "FAIL: rooms.conf is not a conffile"; exit 1; }

# lintian refuses to run as root only in name: it warns. Errors fail the test.
lintian --fail-on error --suppress-tags-from-file "$src/packaging/lintian-ignored" "$game_deb" "$rooms_deb"

root="$work/root"
dpkg -x "$game_deb" "$root"
dpkg -x "$rooms_deb" "$root"
[[ -f "$root/etc/linefront/rooms.conf" && -x "$root/usr/games/linefront" && -x "$root/usr/bin/linefront-rooms" ]] ||
  { echo "FAIL: the packages do not lay out /usr/games, /usr/bin and /etc"; exit 1; }
# One version everywhere: the programs, the packages and the AppStream release.
version="$("$root/usr/games/linefront" --version | awk '{print $2}')"
for deb in "$game_deb" "$rooms_deb"; do
  [[ "$(dpkg-deb --field "$deb" Version)" == "$version" ]] || { echo "FAIL: $deb is not version $version"; exit 1; }
done
[[ "$("$root/usr/bin/linefront-rooms" --version)" == "linefront-rooms $version" ]] || { echo "FAIL: the server is not version $version"; exit 1; }
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/org.linefront.Linefront.metainfo.xml" ||
  { echo "FAIL: the AppStream release is not $version"; exit 1; }
check_installed_programs "$root/usr/games/linefront" "$root/usr/bin/linefront-rooms" "$root/usr/share/linefront" "$work"
# The packaged settings file is read as it ships.
"$root/usr/bin/linefront-rooms" --config "$root/etc/linefront/rooms.conf" --version >/dev/null ||
  { echo "FAIL: the shipped rooms.conf is refused"; exit 1; }

# As the container runs it (Containerfile): the shipped settings file, the address from the
# environment (a free port here), every interface.
grep -q 'ENTRYPOINT \["/usr/bin/linefront-rooms", "--config", "/etc/linefront/rooms.conf"\]' "$src/Containerfile" ||
  { echo "FAIL: the Containerfile does not start the packaged server with its settings"; exit 1; }
LINEFRONT_ROOMS_LISTEN=0.0.0.0:0 LINEFRONT_ROOMS_ALLOW_REMOTE=true \
  "$root/usr/bin/linefront-rooms" --config "$root/etc/linefront/rooms.conf" --port-file "$work/cport" >"$work/container.log" 2>&1 &
pid=$!
for _ in $(seq 1 200); do [[ -s "$work/cport" ]] && break; kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
[[ -s "$work/cport" ]] || { cat "$work/container.log"; echo "FAIL: the server did not start as the container starts it"; exit 1; }
grep -q "listening on 0.0.0.0:" "$work/container.log" || { cat "$work/container.log"; echo "FAIL: the environment's address was not used"; exit 1; }
curl -fsS "http://127.0.0.1:$(cat "$work/cport")/healthz" >/dev/null || { echo "FAIL: no /healthz as in the container"; exit 1; }
kill -TERM "$pid"
wait "$pid" || { echo "FAIL: the server did not stop cleanly on SIGTERM"; exit 1; }

# The unit, with its program where this scratch root has it (man pages are not in the host's index).
unit="$root/usr/lib/systemd/system/linefront-rooms.service"
sed "s|/usr/bin/linefront-rooms|$root/usr/bin/linefront-rooms|" "$unit" >"$work/linefront-rooms.service"
if command -v systemd-analyze >/dev/null 2>&1; then
  systemd-analyze verify --man=no "$work/linefront-rooms.service"
  # An exposure score above 2.0 (of 10) fails: the unit keeps the service boxed in.
  systemd-analyze security --offline=yes --threshold=20 "$work/linefront-rooms.service" | tail -n 1
else
  echo "package_debs: no systemd-analyze here; the unit is not verified"
fi
echo "package_debs: ok"
