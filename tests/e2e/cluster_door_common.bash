# Shared by the cluster_door_*.sh end-to-end tests (sourced after net_common.bash;
# not a test itself). start_cluster runs scripts/cluster (Redis, three nodes,
# HAProxy) with its files in $WORK/cluster and gives the ports and process ids
# it wrote ($front_port, $stats_port, $redis_port, $n1_port, $n1_pid, ...) and
# $DOOR, the door's address; the cluster stops with the test.

command -v haproxy >/dev/null && command -v redis-server >/dev/null ||
  fail "haproxy and redis-server are needed (scripts/deps.sh)"
CLUSTER=""

# start_cluster [NODE ARGS...]: the cluster up; environment given before it
# (LF_FRONT_*) goes to the door, arguments to every node.
start_cluster() {
  "$SRC/scripts/cluster" --build "$BUILD" --dir "$WORK/cluster" --info "$WORK/cluster.info" -- "$@" >"$WORK/cluster.out" 2>&1 &
  CLUSTER=$!
  # set +e: the trap must reach net_cleanup (it takes the test's status from $?).
  trap 'status=$?; set +e; stop_cluster; (exit $status); net_cleanup' EXIT
  local deadline=$((SECONDS + 120))
  until [[ -s "$WORK/cluster.info" ]]; do
    kill -0 "$CLUSTER" 2>/dev/null || fail "scripts/cluster ended: $(cat "$WORK/cluster.out")"
    ((SECONDS < deadline)) || fail "the cluster did not come up"
    sleep 0.1
  done
  source "$WORK/cluster.info"
  DOOR="ws://127.0.0.1:$front_port"
  # The cluster's Redis asks for its password.
  REDISCLI_AUTH=$(cat "$redis_password_file")
  export REDISCLI_AUTH
}

stop_cluster() {
  [[ -n "$CLUSTER" ]] || return 0
  kill -TERM "$CLUSTER" 2>/dev/null && wait "$CLUSTER" 2>/dev/null || true
  CLUSTER=""
}

# door COMMAND: one command to the door's runtime API; its answer on stdout.
door() {
  python3 - "$WORK/cluster/admin.sock" "$*" <<'PY'
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
s.sendall(sys.argv[2].encode() + b"\n")
out = b""
while chunk := s.recv(4096):
    out += chunk
sys.stdout.write(out.decode())
PY
}

# until_true SECONDS WHAT CMD...: polls CMD until it succeeds, or fails the test with WHAT.
until_true() {
  local deadline=$((SECONDS + $1)) what=$2
  shift 2
  until "$@"; do
    ((SECONDS < deadline)) || fail "$what"
    sleep 0.1
  done
}

# met A B: the room's maker of the two heard the other enter.
met() { grep -qs '"what":"player_entered"' "$WORK/$1.jsonl" "$WORK/$2.jsonl"; }

# in_redis TEXT [TYPE]: whether any key or value in Redis holds TEXT (case
# ignored), skipping keys of TYPE.
in_redis() {
  local k
  for k in $(redis-cli -p "$redis_port" --scan); do
    [[ -n "${2:-}" && "$(redis-cli -p "$redis_port" type "$k")" == "$2" ]] && continue
    [[ "${k,,}" == *"${1,,}"* ]] && return 0
    redis-cli -p "$redis_port" dump "$k" | grep -qaiF -- "$1" && return 0
  done
  return 1
}

# check_pair A B: both finished one match against each other, results and calls agreeing.
check_pair() {
  local a=$1 b=$2 ra rb
  ra=$(grep -o '"result":"[A-Za-z]*"' "$WORK/$a.jsonl" | head -n 1 | cut -d'"' -f4)
  rb=$(grep -o '"result":"[A-Za-z]*"' "$WORK/$b.jsonl" | head -n 1 | cut -d'"' -f4)
  case "$ra/$rb" in
    Win/Lose | Lose/Win | Draw/Draw) ;;
    *) fail "$a and $b: results do not match ($ra, $rb)" ;;
  esac
  local sent recv
  sent=$(grep '"dir":"out"' "$WORK/$a.jsonl" | grep -o '"method":"[A-Za-z]*","args":.*' | md5sum)
  recv=$(grep '"dir":"in"' "$WORK/$b.jsonl" | grep '"kind":"rpc"' | grep -o '"method":"[A-Za-z]*","args":.*' | md5sum)
  [[ "$sent" == "$recv" ]] || fail "$a's calls and what $b received differ"
  grep -q '"method":"UpdateBlock"' "$WORK/$a.jsonl" || fail "$a and $b: no placement was made"
  echo "$a $ra, $b $rb"
}

# play_pair A URL_A B URL_B [ARGS...]: two bots, one match each, as check_pair wants it.
play_pair() {
  local a=$1 ua=$2 b=$3 ub=$4 pa pb
  shift 4
  copy "$a" --bot --matches 1 --server "$ua" "$@"
  pa=$LAST_PID
  copy "$b" --bot --matches 1 --server "$ub" "$@"
  pb=$LAST_PID
  wait_exit 240 "$pa" || fail "$a did not finish (exit $?)"
  wait_exit 60 "$pb" || fail "$b did not finish (exit $?)"
  check_pair "$a" "$b"
}
