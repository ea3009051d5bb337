#!/usr/bin/env bash
# Both packages on a clean Debian 12 (a chroot, without recommended
# packages), as an administrator installs them: what the game loads at run
# time is there, the service is enabled and has its system user, the game
# opens a real window under Xvfb and two bots play a match against the
# installed server run as that user; removal keeps the settings, purge leaves
# nothing of the packages behind. With a stand-in systemctl: install starts
# the service, an upgrade restarts it, removal stops it.
# Args: folder of the .debs, source dir.
# Exit 77: it cannot run here (not root, no debootstrap, no mirror).
set -euo pipefail
debs="$(cd "$1" && pwd)"
source "$(dirname "$0")/lib/chroot.bash"
chroot_usable || { echo "SKIP: install_chroot: $CHROOT_WHY"; exit 77; }

game_deb="$(ls "$debs"/linefront_*.deb)"
rooms_deb="$(ls "$debs"/linefront-rooms_*.deb)"
root="$(mktemp -d "$CHROOT_CACHE/install-XXXXXX")"
finish() {
  local status=$?
  if ((status != 0)); then
    for f in "$root"/tmp/lf/*.log; do [[ -f "$f" ]] && { echo "--- $f"; tail -n 25 "$f"; }; done
  fi
  chroot_kill "$root"
  chroot_gone "$root" || true
}
trap finish EXIT
# A stop from outside still unmounts and removes the chroots.
trap "exit 143" TERM INT
fail() { echo "FAIL: $*"; exit 1; }
step() { echo "install_chroot: $*"; }

chroot_new "$root"
mkdir -p "$root/tmp/debs" "$root/tmp/lf"
# apt fetches as _apt and the server writes its port as its own user.
chmod 755 "$root"
chmod 1777 "$root/tmp/lf"
cp "$game_deb" "$rooms_deb" "$root/tmp/debs/"
# The two packages as the chroot sees them.
ours=("/tmp/debs/$(basename "$game_deb")" "/tmp/debs/$(basename "$rooms_deb")")
chroot_apt "$root" update >"$root/tmp/lf/apt-update.log" 2>&1 || fail "apt-get update in the chroot"

# What the packages pull in, installed first, so the system before our own
# packages can be compared with the system after their purge.
mapfile -t pulled < <(chroot_apt "$root" install -s --no-install-recommends "${ours[@]}" 2>/dev/null |
  awk '$1 == "Inst" && $2 != "linefront" && $2 != "linefront-rooms" { print $2 }')
((${#pulled[@]} > 0)) || fail "the packages pull in nothing: their dependencies are missing"
step "${#pulled[@]} packages pulled in"
chroot_apt "$root" install --no-install-recommends "${pulled[@]}" >"$root/tmp/lf/deps.log" 2>&1 ||
  fail "installing the dependencies"

# Everything on disk but what changes by itself (apt's and dpkg's own logs and caches, temporary files).
snapshot() {
  (cd "$root" && find . -xdev \( -path ./proc -o -path ./dev -o -path ./tmp -o -path ./run -o -path ./var/log \
    -o -path ./var/cache/apt -o -path ./var/lib/apt -o -path ./var/cache/debconf -o -path ./var/cache/ldconfig \) -prune -o -print |
    grep -vE '^\./var/lib/dpkg/(status-old|available-old|lock.*|triggers/.*|status|available|diversions-old|statoverride-old)$' | sort)
}
snapshot >"$root/tmp/lf/before.txt"

chroot_apt "$root" install --no-install-recommends "${ours[@]}" \
  >"$root/tmp/lf/install.log" 2>&1 || fail "installing the packages"
grep -E '^(Inst|Setting up) ' "$root/tmp/lf/install.log" | grep -vE ' linefront(-rooms)? ' &&
  fail "installing the packages pulled in more than their dependencies"

snapshot >"$root/tmp/lf/installed.txt"
grep -qx './usr/games/linefront' "$root/tmp/lf/installed.txt" || fail "the file list does not see the installed game"

# SDL and libepoxy open these at run time; a minimal install must have them (no display server here yet).
for lib in libGL.so.1 libEGL.so.1; do
  in_chroot "$root" ldconfig -p | grep -qF "$lib" || fail "$lib is not installed with the game: SDL cannot open a window"
done
# The unit is enabled (no systemd runs in a chroot, so its symbolic link is the proof) and not
# the cluster's template; the service's user exists and owns nothing.
wants="$root/etc/systemd/system/multi-user.target.wants"
[[ "$(readlink "$wants/linefront-rooms.service")" == /lib/systemd/system/linefront-rooms.service ]] ||
  fail "linefront-rooms.service is not enabled on install"
[[ ! -e "$wants/linefront-rooms@.service" ]] || fail "the cluster's node template was enabled"
# deb-systemd-helper's own record, which purge reads to take the link away again.
[[ -f "$root/var/lib/systemd/deb-systemd-helper-enabled/linefront-rooms.service.dsh-also" ]] ||
  fail "deb-systemd-helper keeps no record of enabling the unit"
in_chroot "$root" getent passwd _linefront-rooms | grep -q ':/nonexistent:/usr/sbin/nologin$' ||
  fail "no system user _linefront-rooms with no home and no shell"
grep -q '^User=_linefront-rooms$' "$root/lib/systemd/system/linefront-rooms.service" || fail "the unit does not run as _linefront-rooms"
[[ -z "$(in_chroot "$root" find / -xdev -user _linefront-rooms -print -quit)" ]] || fail "the service's user owns files"
step "libGL and libEGL present, linefront-rooms.service enabled, user _linefront-rooms made"

# The window (Xvfb and xauth come after the snapshot's comparison below, so they are put in later).
# First, removal and purge, with nothing installed beside.
cp "$root/tmp/lf/before.txt" "$root/tmp/lf/before.keep"
chroot_apt "$root" remove linefront linefront-rooms >"$root/tmp/lf/remove.log" 2>&1 || fail "removing the packages"
[[ -f "$root/etc/linefront/rooms.conf" ]] || fail "removal took the settings file (a conffile stays until purge)"
[[ ! -e "$root/usr/bin/linefront-rooms" && ! -e "$root/usr/games/linefront" ]] || fail "removal left the programs"
# dpkg, as apt no longer knows the game: it had no conffile, so removal forgot it already.
in_chroot "$root" dpkg --purge linefront linefront-rooms >"$root/tmp/lf/purge.log" 2>&1 || fail "purging the packages"
snapshot >"$root/tmp/lf/after.txt"
if ! diff -u "$root/tmp/lf/before.keep" "$root/tmp/lf/after.txt" >"$root/tmp/lf/left.diff"; then
  cat "$root/tmp/lf/left.diff"
  fail "remove and purge do not give back the system as it was (above: - missing, + left behind)"
fi
step "remove kept rooms.conf; purge left the file system as it was"

# Installed again, with a display server this time, and with a systemd to ask: a stand-in
# systemctl (in the real one's place) records what the maintainer scripts ask of it. What
# works without a running systemd (presets, is-enabled, anything with --root) it hands to
# the real one, so enablement is still the real thing. No policy-rc.d now, so
# deb-systemd-invoke passes each request on.
mkdir -p "$root/run/systemd/system"
rm -f "$root/usr/sbin/policy-rc.d"
mv "$root/usr/bin/systemctl" "$root/usr/bin/systemctl.real"
cat >"$root/usr/bin/systemctl" <<'EOF'
#!/bin/sh
echo "$*" >>/tmp/lf/systemctl.calls
case " $* " in
  *" --root="*) exec /usr/bin/systemctl.real "$@" ;;
  *" is-enabled "*) exec /usr/bin/systemctl.real --root=/ "$@" ;;
esac
exit 0
EOF
chmod 755 "$root/usr/bin/systemctl"
asked() { grep -qE "(^| )$1 linefront-rooms\.service( |$)" "$root/tmp/lf/systemctl.calls" 2>/dev/null; }
chroot_apt "$root" install --no-install-recommends xvfb xauth "${ours[@]}" \
  >"$root/tmp/lf/install2.log" 2>&1 || fail "installing the packages again, with Xvfb"
asked start || fail "installing did not start linefront-rooms.service"
: >"$root/tmp/lf/systemctl.calls"
chroot_apt "$root" install --reinstall "${ours[1]}" >"$root/tmp/lf/upgrade.log" 2>&1 || fail "reinstalling the server"
asked restart || fail "an upgrade did not restart linefront-rooms.service"
step "install started linefront-rooms.service, an upgrade restarted it"

# The server as the service runs it: its settings file, its user.
in_chroot "$root" runuser -u _linefront-rooms -- /usr/bin/linefront-rooms --config /etc/linefront/rooms.conf \
  --listen 127.0.0.1:0 --port-file /tmp/lf/port >"$root/tmp/lf/rooms.log" 2>&1 &
server_pid="$!"
for _ in $(seq 1 1200); do
  [[ -s "$root/tmp/lf/port" ]] && break
  kill -0 "$server_pid" 2>/dev/null || fail "the installed server exited at start"
  sleep 0.05
done
[[ -s "$root/tmp/lf/port" ]] || fail "the installed server wrote no port"
port="$(cat "$root/tmp/lf/port")"
in_chroot "$root" curl -fsS "http://127.0.0.1:$port/healthz" >/dev/null || fail "the installed server's /healthz"

# A real window: the game draws 30 frames into Xvfb and writes the last one.
in_chroot "$root" env XDG_DATA_HOME=/tmp/lf/home timeout 300 xvfb-run -a -s "-screen 0 1280x1024x24" \
  /usr/games/linefront --frames 30 --no-ads --screenshot /tmp/lf/window.png --server "ws://127.0.0.1:$port" \
  >"$root/tmp/lf/window.log" 2>&1 || fail "the game did not run its frames in a window"
if grep -E "running headless|Failed loading|no window" "$root/tmp/lf/window.log"; then
  fail "the installed game could not open a window"
fi
grep -q "render.*window [0-9]*x[0-9]*, OpenGL" "$root/tmp/lf/window.log" || fail "the game reported no window and GL context"
[[ "$(head -c 8 "$root/tmp/lf/window.png" | od -An -tx1 | tr -d ' \n')" == 89504e470d0a1a0a ]] ||
  fail "the window's frame was not written"
step "the game opened a window: $(grep -o 'window [0-9]*x[0-9]*, OpenGL [^ ]*' "$root/tmp/lf/window.log")"

# Two bots play a match through the installed server.
bot_pids=()
for who in a b; do
  in_chroot "$root" env XDG_DATA_HOME=/tmp/lf/home timeout 600 /usr/games/linefront --headless --bot --matches 1 --speed 16 \
    --no-ads --profile "$who" --server "ws://127.0.0.1:$port" >"$root/tmp/lf/bot-$who.log" 2>&1 &
  bot_pids+=("$!")
done
wait "${bot_pids[0]}" || fail "bot a did not finish its match"
wait "${bot_pids[1]}" || fail "bot b did not finish its match"
for who in a b; do
  grep -qE "bot: match 1 of 1: (Win|Lose|Draw)" "$root/tmp/lf/bot-$who.log" || fail "bot $who reached no result"
done
step "two bots played a match: $(grep -ohE 'match 1 of 1: [A-Za-z]+' "$root"/tmp/lf/bot-{a,b}.log | tr '\n' ' ')"

chroot_kill "$root"
chroot_apt "$root" remove linefront-rooms >"$root/tmp/lf/remove2.log" 2>&1 || fail "removing the server"
asked stop || fail "removal did not stop linefront-rooms.service"
if grep -F 'linefront-rooms@' "$root/tmp/lf/systemctl.calls"; then fail "the cluster's node template was acted on"; fi
step "removal stopped linefront-rooms.service; the node template was left alone"
echo "install_chroot: ok"
