#!/usr/bin/env bash
# The Debian packages as built (scripts/package): their dependencies name
# real packages, the game's include what it loads at run time, the settings
# file is a conffile, they unpack into a scratch root and both programs start
# from there with their data, one version everywhere; both systemd units
# verify and keep their exposure score low. lintian runs in scripts/package.
# Args: folder of the .debs, source dir.
set -euo pipefail
debs="$(cd "$1" && pwd)"
src="$(cd "$2" && pwd)"
source "$src/tests/e2e/lib/installed.bash"
work="$(mktemp -d "${TMPDIR:-/tmp}/linefront-debs-XXXXXX")"
trap 'rm -rf "$work"' EXIT

game_deb="$(ls "$debs"/linefront_*.deb)"
rooms_deb="$(ls "$debs"/linefront-rooms_*.deb)"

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
# Not found by dh_shlibdeps: the fonts, and the GL libraries SDL and libepoxy open at run time.
for dep in fonts-dejavu-core fonts-ipafont-gothic libgl1 libegl1; do
  dpkg-deb --field "$game_deb" Depends | tr ',' '\n' | grep -qx " *$dep" || { echo "FAIL: the game does not depend on $dep"; exit 1; }
done
dpkg-deb --info "$rooms_deb" conffiles | grep -qx "/etc/linefront/rooms.conf" || { echo "FAIL: rooms.conf is not a conffile"; exit 1; }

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

# help2man splits every option line of --help into name and description; one it cannot split
# becomes a hanging paragraph (.HP) with the description run into the option's name.
for page in "$root/usr/share/man/man6/linefront.6.gz" "$root/usr/share/man/man8/linefront-rooms.8.gz"; do
  if zcat "$page" | grep -A1 '^\.HP'; then echo "FAIL: an option of $(basename "$page") runs into its description"; exit 1; fi
done

# One version: the project's (CMakeLists.txt) is the package's (debian/changelog).
project_version="$(grep -m1 -o 'project(linefront VERSION [0-9.]*' "$src/CMakeLists.txt" | awk '{print $3}')"
[[ "$project_version" == "$version" ]] || { echo "FAIL: CMakeLists.txt says $project_version, the packages $version"; exit 1; }
[[ "$(dpkg-parsechangelog -l "$src/debian/changelog" -SVersion)" == "$version" ]] ||
  { echo "FAIL: debian/changelog is not version $version"; exit 1; }

# The units, with their program where this scratch root has it (man pages are not in the host's
# index); the cluster's template as its instance n1.
if command -v systemd-analyze >/dev/null 2>&1; then
  for unit in linefront-rooms.service linefront-rooms@.service; do
    [[ -f "$root/lib/systemd/system/$unit" ]] || { echo "FAIL: $unit is not in /lib/systemd/system"; exit 1; }
    copy="$work/${unit/@/@n1}"
    sed "s|/usr/bin/linefront-rooms|$root/usr/bin/linefront-rooms|" "$root/lib/systemd/system/$unit" >"$copy"
    systemd-analyze verify --man=no "$copy"
    # An exposure score above 2.0 (of 10) fails: the unit keeps the service boxed in.
    systemd-analyze security --offline=yes --threshold=20 "$copy" | tail -n 1
  done
else
  echo "debs: no systemd-analyze here; the units are not verified"
fi
echo "debs: ok"
