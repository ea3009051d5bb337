#!/usr/bin/env bash
# REMATCH through the cluster's front door: two bots whose profiles have the
# offers switched on meet by room password from two nodes, finish a match,
# and play the same opponent again in the new hidden room the offer names,
# the former guest now the master. The copy that joins that room by name
# comes to it through whichever node it asked.
set -euo pipefail
source "$(dirname "$0")/net_common.bash" "$1" "$2"
source "$(dirname "$0")/cluster_door_common.bash"
command -v sqlite3 >/dev/null || fail "sqlite3 is needed (scripts/deps.sh)"
start_cluster

# Each profile's store made by a first run, then the offers switched on in it.
for name in a b; do
  "$GAME" --headless --profile "$name" --no-ads --screen Title --frames 2 >"$WORK/$name-make.log" 2>&1 ||
    fail "the $name profile was not made"
  sqlite3 "$WORK/data/linefront/$name/settings.db" \
    "insert or replace into kv(key, type, value) values('RematchOffers', 1, 1)"
done

copy a --bot --matches 2 --server "$DOOR/node/n1" --password sakura
A=$LAST_PID
wait_for 60 "$WORK/a.jsonl" '"what":"joined_room"' || fail "a never had its room"
copy b --bot --matches 2 --server "$DOOR/node/n3" --password sakura
B=$LAST_PID
wait_exit 300 "$A" || fail "a did not finish (exit $?)"
wait_exit 60 "$B" || fail "b did not finish (exit $?)"

grep -q 'rematch agreed' "$WORK/a.log" || fail "a never agreed to a rematch"
grep -q 'rematch agreed' "$WORK/b.log" || fail "b never agreed to a rematch"
# Two rooms each: a made the first (master), b the second.
sides() { grep -o '"what":"joined_room","actor":[0-9]*,"detail":"[a-z]*"' "$WORK/$1.jsonl" | cut -d'"' -f10 | paste -sd' '; }
[[ "$(sides a)" == "master guest" ]] || fail "a's sides were: $(sides a)"
[[ "$(sides b)" == "guest master" ]] || fail "b's sides were: $(sides b)"
# a made the first room on its own node and joined the second by name: it got there by a move.
grep -q 'moving there' "$WORK/a.log" || fail "a never followed a move to the new room's node"
for name in a b; do
  n=$(grep -c '"kind":"result"' "$WORK/$name.jsonl")
  ((n == 2)) || fail "$name has $n results"
done
if grep -qi sakura "$WORK"/cluster/*.log; then fail "the room password is in a log"; fi
echo "ok: a rematch through the door, sides swapped"
