#!/usr/bin/env bash
# Faults of a cluster of room servers sharing one Redis: a node killed in the
# middle of a match takes only its own rooms (its entries leave Redis within
# 10 s, the other nodes' matches finish); Redis stopped in the middle of a
# match leaves it finishing, and matchmaking works again once Redis is back.
set -euo pipefail
source "$(dirname "$0")/net_common.bash" "$1" "$2"
source "$(dirname "$0")/cluster_common.bash"

start_redis
start_node n1
start_node n2
start_node n3
url() { echo "ws://127.0.0.1:${NODE_PORT[$1]}"; }

# --- a node killed mid-match ---
# Pair x's room is on n1 (both copies there); pair y plays on n2 and n3.
copy x1 --bot --matches 1 --server "$(url n1)" --password xray
X1=$LAST_PID
copy x2 --bot --matches 1 --server "$(url n1)" --password xray
X2=$LAST_PID
copy y1 --bot --matches 1 --server "$(url n2)" --password yankee
Y1=$LAST_PID
copy y2 --bot --matches 1 --server "$(url n3)" --password yankee
Y2=$LAST_PID
wait_for 120 "$WORK/x1.jsonl" '"method":"UpdateBlock"' || fail "pair x never started playing"
wait_for 120 "$WORK/y1.jsonl" '"method":"UpdateBlock"' || fail "pair y never started playing"
kill -9 "${NODE_PID[n1]}"
wait_exit 300 "$Y1" || fail "y1 did not finish after n1 died (exit $?)"
wait_exit 60 "$Y2" || fail "y2 did not finish after n1 died (exit $?)"
paired y1 y2 || fail "pair y's match did not finish"
# n1's entries vanish within 10 s of its death.
deadline=$((SECONDS + 10))
while ((SECONDS < deadline)) && [[ $(redis_keys 'lf:node:*' | wc -l) -ne 2 ]]; do sleep 0.2; done
[[ $(redis_keys 'lf:node:*' | wc -l) -eq 2 ]] || fail "the dead node is still registered"
while ((SECONDS < deadline)) && [[ -n "$(redis_keys 'lf:room:*')" ]]; do sleep 0.2; done
[[ -z "$(redis_keys 'lf:room:*')" ]] || fail "the dead node's rooms are still listed: $(redis_keys 'lf:room:*')"
# Its own players hear it gone (after trying to take their seats back), as for a server that stops.
wait_for 60 "$WORK/x1.log" "connection to the room service lost" || fail "x1 did not hear its server die"
wait_for 60 "$WORK/x2.log" "connection to the room service lost" || fail "x2 did not hear its server die"
kill -9 "$X1" "$X2" 2>/dev/null || true

# --- Redis stopped mid-match, then back ---
copy r1 --bot --matches 1 --server "$(url n2)" --password romeo
R1=$LAST_PID
copy r2 --bot --matches 1 --server "$(url n3)" --password romeo
R2=$LAST_PID
wait_for 120 "$WORK/r1.jsonl" '"method":"UpdateBlock"' || fail "pair r never started playing"
stop_redis
wait_exit 300 "$R1" || fail "r1 did not finish with Redis away (exit $?)"
wait_exit 60 "$R2" || fail "r2 did not finish with Redis away (exit $?)"
paired r1 r2 || fail "pair r's match did not finish with Redis away"
grep -q "shared directory .* unreachable" "$WORK/n2.log" "$WORK/n3.log" || fail "no node noticed Redis going"
start_redis
# Both live nodes register again by themselves.
deadline=$((SECONDS + 15))
while ((SECONDS < deadline)) && [[ $(redis_keys 'lf:node:*' | wc -l) -ne 2 ]]; do sleep 0.2; done
[[ $(redis_keys 'lf:node:*' | wc -l) -eq 2 ]] || fail "the nodes did not register again"
copy s1 --bot --matches 1 --server "$(url n2)" --password sierra
S1=$LAST_PID
copy s2 --bot --matches 1 --server "$(url n3)" --password sierra
S2=$LAST_PID
wait_exit 240 "$S1" || fail "s1 did not finish after Redis came back (exit $?)"
wait_exit 60 "$S2" || fail "s2 did not finish after Redis came back (exit $?)"
paired s1 s2 || fail "pair s did not play once Redis was back"
echo "ok"
