#!/usr/bin/env bash
# `cmake --install` into a prefix, the prefix moved elsewhere, and both
# programs run from there: the game still finds its sprites, sounds, clips and
# privacy page beside itself, and the room server answers. Args: build dir, source dir.
set -euo pipefail
build="$(cd "$1" && pwd)"
source "$(dirname "$0")/lib/installed.bash"
work="$(mktemp -d "${TMPDIR:-/tmp}/linefront-install-XXXXXX")"
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/first" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
mv "$work/first" "$work/moved"
p="$work/moved"
for f in bin/linefront bin/linefront-rooms share/linefront/privacy-policy.html \
  share/applications/org.linefront.Linefront.desktop share/metainfo/org.linefront.Linefront.metainfo.xml \
  share/icons/hicolor/256x256/apps/linefront.png share/man/man6/linefront.6.gz share/man/man8/linefront-rooms.8.gz \
  share/doc/linefront/copyright share/doc/linefront-rooms/copyright \
  lib/systemd/system/linefront-rooms.service; do
  [[ -f "$p/$f" ]] || { echo "FAIL: $f was not installed"; exit 1; }
done
# Nothing of the build tree may be needed: hide it from the programs' view by name.
if grep -rqF "$build/share" "$p/bin"; then echo "FAIL: an installed program names the build tree's data"; exit 1; fi

check_installed_programs "$p/bin/linefront" "$p/bin/linefront-rooms" "$p/share/linefront" "$work"

desktop-file-validate "$p/share/applications/org.linefront.Linefront.desktop"
appstreamcli validate --no-net "$p/share/metainfo/org.linefront.Linefront.metainfo.xml"
echo "install_relocated: ok"
