#!/usr/bin/env bash
# One bot is killed (SIGKILL) mid-match: when the server's window for its
# seat (5 s here) has passed, the other gets the exit view, +15 and one gacha
# point, goes back to the title and exits.
set -euo pipefail
source "$(dirname "$0")/net_common.bash" "$1" "$2"

start_server --resume-grace 5
copy a --bot --matches 1 --quit-without-result --server "ws://127.0.0.1:$PORT"
A=$LAST_PID
copy b --bot --matches 1 --quit-without-result --server "ws://127.0.0.1:$PORT"
B=$LAST_PID
# Mid-match: both sides have placed a piece.
wait_for 120 "$WORK/a.jsonl" '"dir":"out".*"method":"UpdateBlock"' || fail "a never played"
wait_for 60 "$WORK/a.jsonl" '"dir":"in".*"method":"UpdateBlock"' || fail "b never played"
kill -9 "$B"
{ wait "$B"; } 2>/dev/null || true
wait_for 30 "$WORK/a.log" 'bot: the popup shows the exit view' || fail "a got no exit view"
wait_exit 60 "$A" || fail "a did not exit 0 after the exit view"
[[ "$(store a PlayerRateKey)" == 1515 ]] || fail "a's rating is $(store a PlayerRateKey), not 1515"
[[ "$(store a PanelGachaPoint)" == 1 ]] || fail "a's gacha points are $(store a PanelGachaPoint)"
grep -q '"result":"OpponentLeft"' "$WORK/a.jsonl" || fail "a's record has no OpponentLeft result"
echo "ok"
