#!/usr/bin/env bash
# Two copies started with no server meet through the one that hosts it.
set -euo pipefail
source "$(dirname "$0")/net_common.bash" "$1" "$2"

export LINEFRONT_LOCAL_SERVER="ws://127.0.0.1:$(free_port)"
copy a --bot --matches 1
A=$LAST_PID
wait_for 30 "$WORK/a.log" 'ロビーに入りました。' || fail "a never reached a lobby"
copy b --bot --matches 1
B=$LAST_PID
wait_exit 240 "$A" || fail "a did not finish"
wait_exit 60 "$B" || fail "b did not finish"
grep -q 'hosting the room service in this copy' "$WORK/a.log" || fail "a did not host"
if grep -q 'hosting the room service in this copy' "$WORK/b.log"; then fail "b hosted a second server"; fi
for n in a b; do grep -q '"kind":"result"' "$WORK/$n.jsonl" || fail "$n has no result"; done
echo "ok"
