#!/usr/bin/env bash
# Room passwords over a real server: the same password meets, different ones
# never do, and random matchmaking never joins a password room.
set -euo pipefail
source "$(dirname "$0")/net_common.bash" "$1" "$2"

start_server
S="ws://127.0.0.1:$PORT"

# The same password: a whole match.
copy p1 --bot --matches 1 --server "$S" --password sakura
P1=$LAST_PID
copy p2 --bot --matches 1 --server "$S" --password sakura
P2=$LAST_PID
wait_exit 240 "$P1" || fail "p1 did not finish"
wait_exit 60 "$P2" || fail "p2 did not finish"
grep -q '"kind":"result"' "$WORK/p1.jsonl" || fail "p1 has no result"
grep -q 'パスワードありでルームを作成' "$WORK/p1.log" || fail "p1 did not look for a password room"

# Different passwords, and a random copy beside a password room: 70 s of game
# time each (the random copy, once past the first-run movie, runs its room check
# at least once), and nobody meets. (The "sakura" room is kept empty and
# closed for its time to live, so these use other words.)
copy d1 --server "$S" --password lotus --frames 4200
D1=$LAST_PID
copy d2 --server "$S" --password tulip --frames 4200
D2=$LAST_PID
copy r1 --bot --server "$S" --frames 4200
R1=$LAST_PID
for p in $D1 $D2 $R1; do wait_exit 120 "$p" || fail "a waiting copy did not end"; done
for n in d1 d2 r1; do
  grep -q '"what":"joined_room"' "$WORK/$n.jsonl" || fail "$n never got into a room"
  if grep -q '"what":"player_entered"' "$WORK/$n.jsonl"; then fail "$n met somebody"; fi
done
grep -q 'room list:' "$WORK/r1.log" || fail "the random copy never ran its room check"
# Neither password reached the server's log.
if grep -q -e sakura -e tulip -e lotus "$WORK/server.log"; then fail "a password is in the server log"; fi
echo "ok"
