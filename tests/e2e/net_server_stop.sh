#!/usr/bin/env bash
# The server is stopped (SIGTERM) mid-match: both copies show the network
# error view instead of waiting for ever, and neither rating changes.
set -euo pipefail
source "$(dirname "$0")/net_common.bash" "$1" "$2"

start_server
copy a --bot --matches 1 --quit-without-result --server "ws://127.0.0.1:$PORT"
A=$LAST_PID
copy b --bot --matches 1 --quit-without-result --server "ws://127.0.0.1:$PORT"
B=$LAST_PID
wait_for 120 "$WORK/a.jsonl" '"dir":"out".*"method":"UpdateBlock"' || fail "a never played"
wait_for 60 "$WORK/a.jsonl" '"dir":"in".*"method":"UpdateBlock"' || fail "b never played"
kill -TERM "$SERVER_PID"
wait_exit 30 "$SERVER_PID" || fail "the server did not exit 0 on SIGTERM"
SERVER_PID=""
for n in a b; do
  wait_for 30 "$WORK/$n.log" 'bot: the popup shows the network error view' || fail "$n got no network error view"
done
wait_exit 60 "$A" || fail "a did not exit 0"
wait_exit 60 "$B" || fail "b did not exit 0"
for n in a b; do
  r="$(store $n PlayerRateKey)"
  [[ -z "$r" || "$r" == 1500 ]] || fail "$n's rating changed to $r"
  if grep -q '"what":"player_left"' "$WORK/$n.jsonl"; then fail "$n was told of a player leaving"; fi
  grep -q '"result":"Disconnected"' "$WORK/$n.jsonl" || fail "$n's record has no Disconnected result"
done
grep -q 'closed by the server (1001' "$WORK/a.log" || fail "no going-away close seen"
echo "ok"
