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
"$ROOMS" --help | grep -- --redis >/dev/null || fail "this linefront-rooms has no shared directory"

# At random, from n1 and n3.
play_pair a "$DOOR/node/n1" b "$DOOR/node/n3"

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
play_pair e "$DOOR" f "$DOOR"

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
