#!/usr/bin/env bash
# Two bots play a whole match over a linefront-rooms server; both stores hold
# the rating and gacha changes of the one result, and both records agree.
set -euo pipefail
source "$(dirname "$0")/net_common.bash" "$1" "$2"

start_server
copy a --bot --matches 1 --server "ws://127.0.0.1:$PORT"
A=$LAST_PID
copy b --bot --matches 1 --server "ws://127.0.0.1:$PORT"
B=$LAST_PID
wait_exit 240 "$A" || fail "bot a did not finish (exit $?)"
wait_exit 60 "$B" || fail "bot b did not finish (exit $?)"

ra=$(grep -o '"result":"[A-Za-z]*"' "$WORK/a.jsonl" | head -n 1 | cut -d'"' -f4)
rb=$(grep -o '"result":"[A-Za-z]*"' "$WORK/b.jsonl" | head -n 1 | cut -d'"' -f4)
grep -q "bot: match 1 of 1: $ra" "$WORK/a.log" || fail "a's record says $ra, its screen did not"
grep -q "bot: match 1 of 1: $rb" "$WORK/b.log" || fail "b's record says $rb, its screen did not"
case "$ra/$rb" in
  Win/Lose) win=a lose=b ;;
  Lose/Win) win=b lose=a ;;
  Draw/Draw) win="" ;;
  *) fail "results do not match: a $ra, b $rb" ;;
esac
if [[ -n "$win" ]]; then
  [[ "$(store $win PlayerRateKey)" == 1515 ]] || fail "winner's rating $(store $win PlayerRateKey)"
  [[ "$(store $win PanelGachaPoint)" == 1 ]] || fail "winner's gacha points $(store $win PanelGachaPoint)"
  [[ "$(store $lose PlayerRateKey)" == 1485 ]] || fail "loser's rating $(store $lose PlayerRateKey)"
  [[ -z "$(store $lose PanelGachaPoint)" || "$(store $lose PanelGachaPoint)" == 0 ]] || fail "loser got a point"
else
  for p in a b; do [[ -z "$(store $p PlayerRateKey)" || "$(store $p PlayerRateKey)" == 1500 ]] || fail "draw changed $p"; done
fi

# What one copy sent is what the other received, in the same order.
sent_a=$(grep '"dir":"out"' "$WORK/a.jsonl" | grep -o '"method":"[A-Za-z]*","args":.*' | md5sum)
recv_b=$(grep '"dir":"in"' "$WORK/b.jsonl" | grep '"kind":"rpc"' | grep -o '"method":"[A-Za-z]*","args":.*' | md5sum)
[[ "$sent_a" == "$recv_b" ]] || fail "a's calls and what b received differ"
grep -q '"method":"UpdateBlock"' "$WORK/a.jsonl" || fail "no placement was made"
echo "ok: a $ra, b $rb"
