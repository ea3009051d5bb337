#!/usr/bin/env bash
# A node of the cluster killed mid-match: the match on another node finishes,
# the door takes the dead node out of its balance, its entries leave Redis
# within 10 s, and two newcomers through the door's shared entry still meet
# and finish a match on the nodes that are left.
set -euo pipefail
source "$(dirname "$0")/net_common.bash" "$1" "$2"
source "$(dirname "$0")/cluster_door_common.bash"
start_cluster

node_state() {
  curl -fsS "http://127.0.0.1:$stats_port/;csv" | awk -F, -v n="$1" '$1 == "nodes" && $2 == n { print $18 }'
}

# One match on n1 (to be killed), one on n2: password rooms, which live on
# the node of the copy that makes them (a random join may take a room on any
# node). Both pairs think slowly, so that the kill comes mid-match.
copy x1 --bot --matches 1 --server "$DOOR/node/n1" --think 6-8 --password kiri
copy x2 --bot --matches 1 --server "$DOOR/node/n1" --think 6-8 --password kiri
copy y1 --bot --matches 1 --server "$DOOR/node/n2" --think 6-8 --password kaede
Y1=$LAST_PID
copy y2 --bot --matches 1 --server "$DOOR/node/n2" --think 6-8 --password kaede
Y2=$LAST_PID
until_true 120 "the pair on n1 did not meet" met x1 x2
until_true 120 "the pair on n2 did not meet" met y1 y2
# Mid-match: past the hand-over, when the pair on n1 has dropped the door's
# tunnels and taken their seats back on n1 (until then n1 holds their seats,
# and counts them in Redis for the grace window).
placements() { grep -c '"method":"UpdateBlock"' "$WORK/$1.jsonl" 2>/dev/null || true; }
until_true 120 "no match under way between x1 and x2" eval '(($(placements x1) >= 1))'
n1_id=$(sed -n 's/.*shared directory .* reached (node \([0-9a-f]*\)).*/\1/p' "$WORK/cluster/n1.log" | head -n 1)
[[ -n "$n1_id" ]] || fail "n1 did not say its node id"
in_redis "$n1_id" || fail "n1's entries are not in Redis while it runs"
grep -q '"result":"' "$WORK/y1.jsonl" && fail "the match on n2 was over before the kill (slow it down)"

kill -KILL "$n1_pid"
killed_at=$SECONDS
n1_down() { [[ "$(node_state n1)" == DOWN ]]; }
n1_gone() { ! in_redis "$n1_id" set; }
until_true 15 "the door still sends newcomers to the dead node" n1_down
until_true 10 "n1's heartbeat, rooms or players were still in Redis 10 s after its death" n1_gone
echo "n1's entries left Redis $((SECONDS - killed_at)) s after the kill"

wait_exit 300 "$Y1" || fail "y1 did not finish after n1 died (exit $?)"
wait_exit 60 "$Y2" || fail "y2 did not finish after n1 died (exit $?)"
grep -q '"result":"' "$WORK/y1.jsonl" && grep -q '"result":"' "$WORK/y2.jsonl" || fail "the match on n2 has no result"

# Newcomers through the shared entry meet on what is left.
play_pair e "$DOOR" f "$DOOR"
echo "ok"
