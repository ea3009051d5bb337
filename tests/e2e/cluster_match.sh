#!/usr/bin/env bash
# A cluster on loopback (scripts/cluster: Redis, three nodes, HAProxy in
# front): two copies that come in through the door on different nodes meet at
# random and finish a match, two more do by room password (that password
# never reaching Redis or a log in clear), and two through the door's shared
# entry do too; then the script's stop leaves nothing behind.
set -euo pipefail
source "$(dirname "$0")/net_common.bash" "$1" "$2"
command -v haproxy >/dev/null && command -v redis-server >/dev/null || fail "haproxy and redis-server are needed (scripts/deps.sh)"

"$SRC/scripts/cluster" --build "$BUILD" --dir "$WORK/cluster" --info "$WORK/cluster.info" >"$WORK/cluster.out" 2>&1 &
CLUSTER=$!
cluster_down() { kill -TERM "$CLUSTER" 2>/dev/null && wait "$CLUSTER" 2>/dev/null || true; }
trap 'status=$?; cluster_down; (exit $status); net_cleanup' EXIT
deadline=$((SECONDS + 120))
until [[ -s "$WORK/cluster.info" ]]; do
  kill -0 "$CLUSTER" 2>/dev/null || fail "scripts/cluster ended: $(cat "$WORK/cluster.out")"
  ((SECONDS < deadline)) || fail "the cluster did not come up"
  sleep 0.1
done
source "$WORK/cluster.info"
DOOR="ws://127.0.0.1:$front_port"
"$ROOMS" --help | grep -q -- --redis || fail "this linefront-rooms has no shared directory"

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

# Every value Redis holds, one a line (what a password must not be found in).
redis_dump() {
  local k
  redis-cli -p "$redis_port" --scan | while read -r k; do
    echo "$k"
    case "$(redis-cli -p "$redis_port" type "$k")" in
      string) redis-cli -p "$redis_port" get "$k" ;;
      hash) redis-cli -p "$redis_port" hgetall "$k" ;;
      set) redis-cli -p "$redis_port" smembers "$k" ;;
      zset) redis-cli -p "$redis_port" zrange "$k" 0 -1 ;;
      list) redis-cli -p "$redis_port" lrange "$k" 0 -1 ;;
    esac
  done
}

# At random, from n1 and n3.
copy a --bot --matches 1 --server "$DOOR/node/n1"
A=$LAST_PID
copy b --bot --matches 1 --server "$DOOR/node/n3"
B=$LAST_PID
wait_exit 240 "$A" || fail "a did not finish (exit $?)"
wait_exit 60 "$B" || fail "b did not finish (exit $?)"
check_pair a b

# By password, from n2 and n3; while they play, Redis holds their room but not its name.
copy c --bot --matches 1 --server "$DOOR/node/n2" --password hinoki
C=$LAST_PID
copy d --bot --matches 1 --server "$DOOR/node/n3" --password hinoki
D=$LAST_PID
# The room's creator hears the other enter.
deadline=$((SECONDS + 120))
until grep -qs '"what":"player_entered"' "$WORK/c.jsonl" "$WORK/d.jsonl"; do
  ((SECONDS < deadline)) || fail "c and d did not meet"
  sleep 0.1
done
dump=$(redis_dump)
[[ -n "$dump" ]] || fail "Redis holds nothing while a room is open"
if grep -qi hinoki <<<"$dump"; then fail "the room password is in Redis in clear"; fi
wait_exit 240 "$C" || fail "c did not finish (exit $?)"
wait_exit 60 "$D" || fail "d did not finish (exit $?)"
check_pair c d

# Through the door's shared entry, wherever it puts them.
copy e --bot --matches 1 --server "$DOOR"
E=$LAST_PID
copy f --bot --matches 1 --server "$DOOR"
F=$LAST_PID
wait_exit 240 "$E" || fail "e did not finish (exit $?)"
wait_exit 60 "$F" || fail "f did not finish (exit $?)"
check_pair e f

if grep -qi hinoki "$WORK"/cluster/*.log; then fail "the room password is in a log"; fi

# The script's own stop: every process it started ends, and it removes its info file.
kill -TERM "$CLUSTER"
wait_exit 30 "$CLUSTER" || fail "scripts/cluster did not stop (exit $?)"
for p in "$front_pid" "$redis_pid" "$n1_pid" "$n2_pid" "$n3_pid"; do
  if kill -0 "$p" 2>/dev/null; then fail "process $p outlived scripts/cluster"; fi
done
[[ ! -e "$WORK/cluster.info" ]] || fail "scripts/cluster left its info file"
echo "ok"
