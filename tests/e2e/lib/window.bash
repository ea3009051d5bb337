# Shared by the scripts that drive the real game window (sourced; not a test
# itself): a scratch folder removed at exit (kept on failure or with
# LF_E2E_KEEP), an X server of their own, the room service on a free port,
# the game window found, grabbed and its pixels counted.
#
#   window_begin NAME TOOL...   checks the tools, makes $tmp, sets the exit trap
#   start_xvfb                  a virtual screen of our own, exported as DISPLAY
#   start_rooms                 $rooms on a free loopback port: sets $port, $server
#   find_window                 sets $win to the game's window
#   grab NAME                   the window ($W x $H) as $tmp/NAME.ppm and .png
#   pixels ARGS...              tests/e2e/lib/pixels.py (count / changed)
# Add background processes to pids+=(...); they are stopped at exit.
# fail_tail (lines of each log shown on failure) defaults to 15.

window_lib="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
pids=()
keep=0

window_begin() {
  local name=$1 tool
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "e2e: $tool is missing (scripts/deps.sh installs it)" >&2; exit 1; }
  done
  tmp="$(mktemp -d "${TMPDIR:-/tmp}/lf-e2e-$name.XXXXXX")"
  trap window_cleanup EXIT
}

window_cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  if [[ "$keep" == 1 || -n "${LF_E2E_KEEP:-}" ]]; then echo "e2e: files kept in $tmp" >&2; else rm -rf "$tmp"; fi
}

fail() {
  echo "e2e FAILED: $*" >&2
  keep=1
  local f
  for f in "$tmp"/*.log; do [[ -f "$f" ]] && { echo "--- $f (last lines)" >&2; tail -n "${fail_tail:-15}" "$f" >&2; }; done
  exit 1
}

# Xvfb takes the first free display itself and names it. Two Xvfb started at
# the same moment can both take the same display (its lock-file check races:
# the loser fails "server already running", after the other's lock is gone),
# so our scripts start theirs one at a time, under a lock of their own.
# -noreset: without it the server regenerates itself each time its last client
# leaves (our readiness probe is such a client), and a connection made during
# that window can be refused.
start_xvfb() {
  local xpid ready=0
  exec 9>"${TMPDIR:-/tmp}/linefront-xvfb-start.lock"
  flock -w 60 9 || fail "another test held the X server start-up lock for a minute"
  Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" 9>&- >"$tmp/xvfb.log" 2>&1 &
  xpid=$!
  pids+=("$xpid")
  for _ in $(seq 100); do [[ -s "$tmp/display" ]] && break; kill -0 "$xpid" 2>/dev/null || break; sleep 0.1; done
  [[ -s "$tmp/display" ]] || fail "Xvfb did not name its display ($(xvfb_state "$xpid"))"
  export DISPLAY=":$(head -n1 "$tmp/display")"
  for _ in $(seq 100); do
    if xdotool getdisplaygeometry >/dev/null 2>"$tmp/xprobe.log"; then ready=1; break; fi
    kill -0 "$xpid" 2>/dev/null || break
    sleep 0.1
  done
  ((ready)) || fail "Xvfb on $DISPLAY does not answer ($(xvfb_state "$xpid"))"
  exec 9>&-  # the next script may start its own
}

xvfb_state() {
  if kill -0 "$1" 2>/dev/null; then echo "still running"; else echo "it exited"; fi
}

start_rooms() {
  port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
  "$rooms" --listen "127.0.0.1:$port" >"$tmp/rooms.log" 2>&1 &
  pids+=($!)
  server="ws://127.0.0.1:$port"
  for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done
}

win=""
find_window() {
  for _ in $(seq 150); do
    win="$(xdotool search --onlyvisible --name '^Linefront$' 2>/dev/null | head -n1 || true)"
    [[ -n "$win" ]] && return 0
    sleep 0.2
  done
  fail "the game window did not appear"
}

grab() {
  # The root window's visual has no alpha channel; the window is cut out of it.
  local geo x y
  geo="$(xdotool getwindowgeometry --shell "$win")" || fail "the game window is gone"
  x="$(sed -n 's/^X=//p' <<<"$geo")"
  y="$(sed -n 's/^Y=//p' <<<"$geo")"
  xwd -silent -root | xwdtopnm 2>/dev/null | pnmdepth 255 | pnmcut -left "$x" -top "$y" -width "$W" -height "$H" \
    >"$tmp/$1.ppm" 2>/dev/null || fail "cannot grab the window"
  pnmtopng <"$tmp/$1.ppm" >"$tmp/$1.png" 2>/dev/null
}

pixels() {
  python3 "$window_lib/pixels.py" "$@"
}
