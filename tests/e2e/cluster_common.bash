# Shared by the cluster_*.sh end-to-end tests (sourced after net_common.bash;
# not a test itself): a private redis-server on a free loopback port in $WORK,
# and room servers (nodes) sharing it.
#   start_redis            sets REDIS_PORT, REDIS_PID
#   start_node NAME        sets NODE_PORT[NAME], NODE_PID[NAME]; log $WORK/NAME.log
#   redis_keys PATTERN     the keys matching PATTERN, one a line
declare -A NODE_PORT NODE_PID
REDIS_PORT=""
REDIS_PID=""

cluster_cleanup() {
  local p
  for p in "${NODE_PID[@]}" $REDIS_PID; do kill -9 "$p" 2>/dev/null || true; done
  net_cleanup
}
trap cluster_cleanup EXIT

command -v redis-server >/dev/null || { echo "missing redis-server (scripts/deps.sh)"; exit 1; }

# Starts (or starts again, on the same port) the private Redis; nothing is saved.
start_redis() {
  [[ -n "$REDIS_PORT" ]] || REDIS_PORT="$(free_port)"
  mkdir -p "$WORK/redis"
  redis-server --port "$REDIS_PORT" --bind 127.0.0.1 --save '' --appendonly no --dir "$WORK/redis" \
    >>"$WORK/redis.log" 2>&1 &
  REDIS_PID=$!
  local i
  for i in $(seq 1 200); do
    [[ "$(redis-cli -p "$REDIS_PORT" ping 2>/dev/null)" == PONG ]] && return 0
    kill -0 "$REDIS_PID" 2>/dev/null || break
    sleep 0.05
  done
  fail "redis-server did not start on $REDIS_PORT"
}

stop_redis() {
  kill -9 "$REDIS_PID" 2>/dev/null || true
  wait "$REDIS_PID" 2>/dev/null || true
  REDIS_PID=""
}

redis_keys() { redis-cli -p "$REDIS_PORT" --scan --pattern "$1" 2>/dev/null || true; }

start_node() {
  local name=$1
  shift
  rm -f "$WORK/$name.port"
  "$ROOMS" --listen 127.0.0.1:0 --port-file "$WORK/$name.port" --redis "redis://127.0.0.1:$REDIS_PORT" \
    --public-url ws://127.0.0.1:0 --log-level debug "$@" >"$WORK/$name.log" 2>&1 &
  NODE_PID[$name]=$!
  local i
  for i in $(seq 1 100); do
    [[ -s "$WORK/$name.port" ]] && break
    sleep 0.05
  done
  [[ -s "$WORK/$name.port" ]] || fail "node $name did not start"
  NODE_PORT[$name]="$(cat "$WORK/$name.port")"
}

# result NAME: the match result in a copy's record ("" when none).
result() { grep -o '"result":"[A-Za-z]*"' "$WORK/$1.jsonl" 2>/dev/null | head -n 1 | cut -d'"' -f4 || true; }

# paired A B: the two copies' results are the two sides of one match.
paired() {
  local ra rb
  ra="$(result "$1")" rb="$(result "$2")"
  case "$ra/$rb" in
    Win/Lose | Lose/Win | Draw/Draw) return 0 ;;
  esac
  echo "results of $1 and $2: '$ra' and '$rb'"
  return 1
}
