#!/usr/bin/env bash
# A cluster on loopback (scripts/cluster: Redis, three nodes, HAProxy in
# front): two copies that come in through the door on different nodes meet at
# random and finish a match, two more do by room password (that password
# never reaching Redis or a log in clear), and two through the door's shared
# entry do too; then the script's stop leaves nothing behind.
set -euo pipefail
source "$(dirname "$0")/net_common.bash" "$1" "$2"
source "$(dirname "$0")/cluster_door_common.bash"
start_cluster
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
until_true 120 "c and d did not meet" met c d
[[ -n "$(redis-cli -p "$redis_port" --scan)" ]] || fail "Redis holds nothing while a room is open"
if in_redis hinoki; then fail "the room password is in Redis in clear"; fi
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
CLUSTER=""
for p in "$front_pid" "$redis_pid" "$n1_pid" "$n2_pid" "$n3_pid"; do
  if kill -0 "$p" 2>/dev/null; then fail "process $p outlived scripts/cluster"; fi
done
[[ ! -e "$WORK/cluster.info" ]] || fail "scripts/cluster left its info file"
echo "ok"
