#!/usr/bin/env bash
# A copy waiting alone for 20 s of game time runs the room check: it closes,
# hides and leaves its room, finds the list empty and starts a new search.
set -euo pipefail
source "$(dirname "$0")/net_common.bash" "$1" "$2"

start_server
# The bot presses start (and skips the first-run movie on its seek bar), then waits alone.
copy alone --bot --server "ws://127.0.0.1:$PORT" --frames 3600
wait_exit 60 "$LAST_PID" || fail "the copy did not end"
grep -q 'room list: \[\] (0 rooms)' "$WORK/alone.log" || fail "no room check"
[[ $(grep -c 'ルームを作成しました:' "$WORK/alone.log") -ge 2 ]] || fail "no second room after the check"
[[ $(grep -c '"what":"left_room"' "$WORK/alone.jsonl") -ge 1 ]] || fail "the first room was not left"
echo "ok"
