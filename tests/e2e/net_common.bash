# Shared by the net_*.sh end-to-end tests (sourced; not a test itself).
# Usage in a test:  source "$(dirname "$0")/net_common.bash" "$1" "$2"
# Gives: $GAME, $ROOMS, $WORK (a fresh folder, removed on success), and the
# helpers below. Copies run headless at --speed 16 with their own profiles
# under $WORK/data.

BUILD="$(cd "$1" && pwd)"
SRC="$(cd "$2" && pwd)"
GAME="$BUILD/app/linefront"
ROOMS="$BUILD/server/linefront-rooms"
for bin in "$GAME" "$ROOMS"; do
  [[ -x "$bin" ]] || { echo "missing $bin (build the linefront and linefront-rooms targets)"; exit 1; }
done
WORK="$(mktemp -d "${TMPDIR:-/tmp}/linefront-e2e-XXXXXX")"
export XDG_DATA_HOME="$WORK/data"
unset LINEFRONT_SERVER
PIDS=()
SERVER_PID=""
PORT=""

net_cleanup() {
  local status=$?
  for p in "${PIDS[@]}" $SERVER_PID; do kill -9 "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if ((status == 0)); then rm -rf "$WORK"; else echo "kept $WORK for a look"; fi
}
trap net_cleanup EXIT

fail() {
  echo "FAIL: $*"
  for f in "$WORK"/*.log; do
    [[ -f "$f" ]] || continue
    echo "--- $f (last lines)"
    grep -v '^\s*$' "$f" | tail -n 25
  done
  exit 1
}

# Starts linefront-rooms on a free loopback port; sets PORT and SERVER_PID.
start_server() {
  rm -f "$WORK/port"
  "$ROOMS" --listen 127.0.0.1:0 --port-file "$WORK/port" "$@" >"$WORK/server.log" 2>&1 &
  SERVER_PID=$!
  local i
  for i in $(seq 1 100); do
    [[ -s "$WORK/port" ]] && break
    sleep 0.05
  done
  [[ -s "$WORK/port" ]] || fail "the server did not start"
  PORT="$(cat "$WORK/port")"
}

# A free loopback port (nothing listens there when this returns).
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

# copy NAME ARGS...: a headless copy in the background, log NAME.log, record NAME.jsonl.
# Sets LAST_PID.
copy() {
  local name=$1
  shift
  "$GAME" --headless --speed 16 --profile "$name" --seed "$RANDOM$RANDOM" --no-ads --record "$WORK/$name.jsonl" "$@" \
    >"$WORK/$name.log" 2>&1 &
  LAST_PID=$!
  PIDS+=("$LAST_PID")
}

# wait_for SECONDS FILE PATTERN: polls until grep finds PATTERN in FILE.
wait_for() {
  local deadline=$((SECONDS + $1)) file=$2 pattern=$3
  while ((SECONDS < deadline)); do
    grep -q -- "$pattern" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# wait_exit SECONDS PID: waits for the process; its exit code (124 on timeout).
wait_exit() {
  local deadline=$((SECONDS + $1)) pid=$2
  while ((SECONDS < deadline)); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid"
      return $?
    fi
    sleep 0.1
  done
  return 124
}

# store NAME KEY: a value of the profile's settings store ("" when unset).
store() {
  sqlite3 "$WORK/data/linefront/$1/settings.db" "select value from kv where key='$2'" 2>/dev/null || true
}
