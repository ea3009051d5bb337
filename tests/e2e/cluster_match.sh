#!/usr/bin/env bash
# Two room servers sharing one Redis: copies that reach different nodes meet
# at random and by password, and finish their matches; one of each pair was
# moved to the other's node by its own client.
set -euo pipefail
source "$(dirname "$0")/net_common.bash" "$1" "$2"
source "$(dirname "$0")/cluster_common.bash"

start_redis
start_node n1
start_node n2
N1="ws://127.0.0.1:${NODE_PORT[n1]}"
N2="ws://127.0.0.1:${NODE_PORT[n2]}"

copy a --bot --matches 1 --server "$N1"
A=$LAST_PID
copy b --bot --matches 1 --server "$N2"
B=$LAST_PID
copy p1 --bot --matches 1 --server "$N1" --password kiku
P1=$LAST_PID
copy p2 --bot --matches 1 --server "$N2" --password kiku
P2=$LAST_PID
for p in $A $B $P1 $P2; do wait_exit 240 "$p" || fail "a copy did not finish (exit $?)"; done
paired a b || fail "the random pair did not play one match"
paired p1 p2 || fail "the password pair did not play one match"
for pair in "a b" "p1 p2"; do
  set -- $pair
  grep -q "moving there" "$WORK/$1.log" "$WORK/$2.log" || fail "neither of $pair was moved to the other's node"
done
grep -q "took its reserved seat" "$WORK/n1.log" "$WORK/n2.log" || fail "no node took a reserved seat"
if grep -q kiku "$WORK/n1.log" "$WORK/n2.log"; then fail "the password is in a node's log"; fi
if redis-cli -p "$REDIS_PORT" --scan | xargs -r -n1 redis-cli -p "$REDIS_PORT" dump 2>/dev/null | grep -a kiku >/dev/null; then
  fail "the password is in Redis"
fi
echo "ok"
