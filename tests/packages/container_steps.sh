#!/usr/bin/env bash
# The Containerfile, carried out without a container engine: each stage is a
# clean Debian 12 chroot, its COPY, WORKDIR, ENV and RUN lines are done there
# as written, and the image's start (USER, ENV, ENTRYPOINT, HEALTHCHECK) runs
# in a network namespace of its own, as a container has. Checked: the
# dependencies are fetched before the sources are copied, only the server is
# built, with Debian's hardening; the server answers the health check on the
# game port, and /metrics only on its own port, which is not exposed.
# Args: (unused: the .debs), source dir. Exit 77: it cannot run here.
set -euo pipefail
src="$(cd "$2" && pwd)"
source "$(dirname "$0")/lib/chroot.bash"
chroot_usable || { echo "SKIP: container_steps: $CHROOT_WHY"; exit 77; }
command -v unshare >/dev/null 2>&1 && command -v ip >/dev/null 2>&1 ||
  { echo "SKIP: container_steps: no unshare or ip (util-linux, iproute2)"; exit 77; }

cf="$src/Containerfile"
work="$(mktemp -d "$CHROOT_CACHE/container-XXXXXX")"
chmod 755 "$work"
declare -A stage_root=()
finish() {
  local status=$? r
  ((status != 0)) && for f in "$work"/*.log; do [[ -f "$f" ]] && { echo "--- $f"; tail -n 30 "$f"; }; done
  for r in "${stage_root[@]}"; do chroot_kill "$r"; chroot_gone "$r" || true; done
  rm -rf --one-file-system "$work/ctx"
  # The logs stay after a failure, for a look.
  ((status == 0)) && rm -f "$work"/*.log
  rmdir "$work" 2>/dev/null || true
}
trap finish EXIT
# A stop from outside still unmounts and removes the chroots.
trap "exit 143" TERM INT
fail() { echo "FAIL: $*"; exit 1; }
step() { echo "container_steps: $*"; }

# The instructions, one a line, continuations joined and comments left out.
mapfile -t lines < <(sed -e '/^[[:space:]]*#/d' "$cf" | sed -e ':a' -e '/\\$/N; s/\\\n//; ta' | sed '/^[[:space:]]*$/d')

# The build context, less what .containerignore leaves out.
mkdir -p "$work/ctx"
tar -C "$src" --anchored --exclude-from=<(sed -n 's|^\([^#][^/]*\)/\?$|./\1|p' "$src/.containerignore") -cf - . |
  tar -C "$work/ctx" -xf -

# Checks on the file as written.
first_copy_all="" deps_run=""
for i in "${!lines[@]}"; do
  l="${lines[$i]}"
  [[ -z "$deps_run" && "$l" == RUN*build-dep* ]] && deps_run=$i
  [[ -z "$first_copy_all" && "$l" =~ ^COPY[[:space:]]+\.[[:space:]] ]] && first_copy_all=$i
done
[[ -n "$deps_run" && -n "$first_copy_all" ]] || fail "the Containerfile fetches no build dependencies or copies no sources"
((deps_run < first_copy_all)) || fail "the dependencies are fetched after the sources are copied (each change fetches them again)"
grep -E '^EXPOSE' "$cf" | grep -qw 9750 && fail "the metrics port is exposed"

stage="" root="" wd="/" envs=() user="" entry="" health="" exposed=()
for l in "${lines[@]}"; do
  kw="${l%%[[:space:]]*}"
  rest="$(sed -E 's/^[A-Z]+[[:space:]]+//' <<<"$l")"
  case "$kw" in
    FROM)
      stage="$(awk '{ print ($2 == "AS" || $2 == "as") ? $3 : "" }' <<<"$rest")"
      stage="${stage:-final}"
      root="$work/$stage"
      stage_root[$stage]="$root"
      chroot_new "$root"
      chmod 755 "$root"
      wd="/" envs=() user=""
      step "stage $stage from $(awk '{print $1}' <<<"$rest") (a Debian 12 chroot)"
      ;;
    WORKDIR) wd="$rest"; mkdir -p "$root$wd" ;;
    ENV)
      # KEY=VALUE pairs (no quoting in this file).
      for kv in $rest; do envs+=("$kv"); done
      ;;
    COPY)
      from="$work/ctx"
      if [[ "$rest" == --from=* ]]; then
        from="${stage_root[$(awk '{ sub(/^--from=/, "", $1); print $1 }' <<<"$rest")]}"
        rest="${rest#* }"
      fi
      read -ra parts <<<"$rest"
      dst="${parts[-1]}"
      [[ "$dst" == /* ]] || dst="$wd/$dst"
      unset 'parts[-1]'
      for p in "${parts[@]}"; do
        if [[ "$p" == . || "$p" == ./ ]]; then
          mkdir -p "$root$dst"
          cp -a "$from/." "$root$dst/"
        elif [[ "$dst" == */ ]]; then
          mkdir -p "$root$dst"
          if [[ -d "$from/$p" ]]; then cp -a "$from/$p/." "$root$dst"; else cp -a "$from/$p" "$root$dst"; fi
        else
          mkdir -p "$(dirname "$root$dst")"
          cp -a "$from/$p" "$root$dst"
        fi
      done
      ;;
    RUN)
      step "RUN in $stage: ${rest:0:90}"
      runs=$((${runs:-0} + 1))
      log="$work/$stage-run$runs.log"
      in_chroot "$root" env "${envs[@]}" bash -ec "cd '$wd' && $rest" >"$log" 2>&1 ||
        fail "a RUN line of stage $stage failed (log $log)"
      ;;
    USER) user="$rest" ;;
    ENTRYPOINT) entry="$rest" ;;
    HEALTHCHECK) health="$(sed -E 's/.*[[:space:]]CMD[[:space:]]+//' <<<"$rest")" ;;
    EXPOSE) read -ra exposed <<<"$rest" ;;
    STOPSIGNAL | ARG | LABEL | CMD) ;;
    *) fail "an instruction this test does not know: $kw" ;;
  esac
done

build="${stage_root[build]:-}"
final="${stage_root[final]:-}"
[[ -n "$build" && -n "$final" ]] || fail "no build stage and final stage"

# Only the server was built, with Debian's hardening.
mapfile -t made < <(cd "$build/packages" && ls)
[[ "${made[*]}" == linefront-rooms_*.deb ]] || fail "the image takes ${made[*]}, not the server's package alone"
compgen -G "$build/src/linefront_*.deb" >/dev/null && fail "the build made the game's package too"
[[ ! -e "$build/src/linefront/obj-x86_64-linux-gnu/app/linefront" ]] || fail "the game was built too"
bin="$final/usr/bin/linefront-rooms"
[[ -x "$bin" ]] || fail "the image has no /usr/bin/linefront-rooms"
# (Read whole first: grep -q stopping early would fail the pipe.)
dyn="$(readelf -d "$bin")" segs="$(readelf -lW "$bin")" hdr="$(readelf -h "$bin")" syms="$(readelf --dyn-syms -W "$bin")"
grep -qE 'FLAGS.*BIND_NOW|FLAGS_1.*NOW' <<<"$dyn" || fail "the server is not linked with bind-now"
grep -q GNU_RELRO <<<"$segs" || fail "the server has no RELRO"
grep -q 'DYN' <<<"$hdr" || fail "the server is not position-independent"
grep -q '__stack_chk_fail' <<<"$syms" || fail "the server has no stack protector"
grep -qE '__[a-z0-9_]+_chk@' <<<"$syms" || fail "the server has no fortified calls"
step "built linefront-rooms alone: bind-now, RELRO, PIE, stack protector, fortified calls"

# The image's start, as the engine does it: its own network (ports as in the file), its user.
[[ -n "$user" && "$user" != root && "$user" != 0 ]] || fail "the image runs as root"
[[ " ${exposed[*]} " == *" 7750 "* ]] || fail "the game port is not exposed"
mapfile -t argv < <(python3 -c 'import json, sys; print("\n".join(json.loads(sys.argv[1])))' "$entry")
((${#argv[@]} > 0)) || fail "no ENTRYPOINT"
cat >"$final/tmp/start.sh" <<EOF
set -u
setpriv --reuid='$user' --regid="\$(id -g '$user')" --clear-groups -- env $(printf '%q ' "${envs[@]}") $(printf '%q ' "${argv[@]}") >/tmp/server.log 2>&1 &
pid=\$!
for i in \$(seq 1 1200); do
  if bash -c "$health" >/dev/null 2>&1; then break; fi
  sleep 0.05
done
bash -c "$health" >/dev/null || { echo "health check failed"; exit 1; }
echo "health ok"
curl -fsS http://127.0.0.1:9750/metrics | grep -q '^linefront_rooms_build_info' || { echo "no /metrics on 9750"; exit 1; }
echo "metrics ok"
code=\$(curl -s -o /dev/null -w '%{http_code}' http://127.0.0.1:7750/metrics)
[ "\$code" != 200 ] || { echo "/metrics answers on the game port"; exit 1; }
echo "game port refuses /metrics (\$code)"
kill -TERM \$pid
wait \$pid || { echo "the server did not stop cleanly on SIGTERM"; exit 1; }
echo "stopped"
EOF
unshare --net -- bash -c "ip link set lo up && chroot '$final' env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin bash /tmp/start.sh" \
  >"$work/start.log" 2>&1 || { cat "$work/start.log"; cat "$final/tmp/server.log" 2>/dev/null; fail "the image does not start as the engine starts it"; }
grep -q "listening on 0.0.0.0:7750" "$final/tmp/server.log" || { cat "$final/tmp/server.log"; fail "the server did not take its address from the image"; }
step "as user $user: $(tr '\n' ';' <"$work/start.log")"
echo "container_steps: ok"
