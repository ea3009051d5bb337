#!/usr/bin/env bash
# A node of the cluster killed mid-match and started again on its port as soon
# as the door has marked it down, about 2 s later (as a service manager's
# restart-on-failure does). Its seats lived in the process: both players of
# its match, the room's maker (in through the door's shared entry, handed
# over to the node's own address) and the joiner (moved there from another
# node), resume at the node's own address that the seat's node message named,
# and must be told at once that the seat is gone (nobody listens there, or the
# node that came back holds no such seat: 4001) and reach the network error
# view, not retry for the whole 30 s window. The matches on the other two
# nodes finish, and newcomers meet on the node that came back.
set -euo pipefail
source "$(dirname "$0")/net_common.bash" "$1" "$2"
source "$(dirname "$0")/cluster_door_common.bash"
start_cluster
RESTARTED=""
trap 'status=$?; set +e; [[ -n "$RESTARTED" ]] && kill -9 "$RESTARTED" 2>/dev/null; stop_cluster; (exit $status); net_cleanup' EXIT

node_state() {
  curl -fsS "http://127.0.0.1:$stats_port/;csv" | awk -F, -v n="$1" '$1 == "nodes" && $2 == n { print $18 }'
}
has() { grep -qs -- "$2" "$WORK/$1.jsonl" "$WORK/$1.log"; }
placements() { grep -c '"method":"UpdateBlock"' "$WORK/$1.jsonl" 2>/dev/null || true; }

# The maker comes in through the shared entry, which sends it to n1 alone for now.
door "set weight nodes/n2 0" >/dev/null
door "set weight nodes/n3 0" >/dev/null
copy mk --bot --matches 1 --server "$DOOR" --think 6-8 --password kiri
MK=$LAST_PID
until_true 60 "mk never made its room" has mk '"what":"joined_room"'
until_true 10 "mk was not told its seat's node" has mk "the seat is held on ws://127.0.0.1:$n1_port"
door "set weight nodes/n2 100" >/dev/null
door "set weight nodes/n3 100" >/dev/null
# The joiner comes in on n2 and is moved to the room on n1.
copy jn --bot --matches 1 --server "$DOOR/node/n2" --think 6-8 --password kiri
JN=$LAST_PID
# A match on each of the other nodes.
copy y1 --bot --matches 1 --server "$DOOR/node/n2" --think 6-8 --password kaede
Y1=$LAST_PID
copy y2 --bot --matches 1 --server "$DOOR/node/n2" --think 6-8 --password kaede
Y2=$LAST_PID
copy z1 --bot --matches 1 --server "$DOOR/node/n3" --think 6-8 --password kasumi
Z1=$LAST_PID
copy z2 --bot --matches 1 --server "$DOOR/node/n3" --think 6-8 --password kasumi
Z2=$LAST_PID
until_true 120 "mk and jn did not meet" met mk jn
has jn "moving there" || fail "jn came in on n1 itself, not through a move"
has jn "the seat is held on ws://127.0.0.1:$n1_port" || fail "jn was not told its seat's node"
until_true 120 "the pair on n2 did not meet" met y1 y2
until_true 120 "the pair on n3 did not meet" met z1 z2
until_true 120 "no match under way between mk and jn" eval '(($(placements mk) >= 1))'
grep -q '"result":"' "$WORK/mk.jsonl" && fail "the match on n1 was over before the kill (slow it down)"

# n1 as it was started, to start it again on the same port.
mapfile -d '' argv <"/proc/$n1_pid/cmdline"
for i in "${!argv[@]}"; do [[ "${argv[$i]}" == 127.0.0.1:0 ]] && argv[$i]="127.0.0.1:$n1_port"; done
[[ " ${argv[*]} " == *" 127.0.0.1:$n1_port "* ]] || fail "n1's command line has no --listen to pin: ${argv[*]}"
kill -KILL "$n1_pid"
killed_at=$SECONDS
# Started again once the door has marked it down (about 2 s, a service
# manager's pause before a restart): from the kill until the door has it back,
# the door answers n1's route itself.
n1_down() { [[ "$(node_state n1)" == DOWN* ]]; }
until_true 15 "the door did not mark n1 down" n1_down
echo "the door marked n1 down $((SECONDS - killed_at)) s after the kill; n1 starts again"
rm -f "$WORK/cluster/n1.port"
"${argv[@]}" >"$WORK/n1-again.log" 2>&1 &
RESTARTED=$!
until_true 30 "n1 did not come back" test -s "$WORK/cluster/n1.port"
[[ $(cat "$WORK/cluster/n1.port") == "$n1_port" ]] || fail "n1 came back on another port"

# Both are told before the door has n1 back in its rotation (two health checks
# a second apart after it listens again): a resume at n1's own address is
# refused at connect while it is down, or answered 4001 by the n1 that came
# back; either proves the seat gone. Retrying for the 30 s window is what they
# must not do.
errors() { has mk "the popup shows the network error view" && has jn "the popup shows the network error view"; }
n1_up() { [[ "$(node_state n1)" == UP ]]; }
until_true 20 "mk and jn did not both reach the error view within 20 s of the kill" eval 'errors || n1_up'
if ! errors; then
  until_true 20 "mk and jn did not both reach the error view" errors
  fail "mk and jn were still retrying when the door had n1 back ($((SECONDS - killed_at)) s after the kill)"
fi
for p in mk jn; do
  echo "$p: $(grep -o "connection to the room service lost: .*" "$WORK/$p.log" | head -n 1)"
  grep -qE "connection to the room service lost: the seat's node (is gone: nobody listens at its address|holds no seat for this copy any more)" "$WORK/$p.log" ||
    fail "$p did not log that its seat's node had gone"
done
echo "both in the error view $((SECONDS - killed_at)) s after the kill"
wait_exit 60 "$MK" || fail "mk did not exit after its error view (exit $?)"
wait_exit 60 "$JN" || fail "jn did not exit after its error view (exit $?)"

for p in "$Y1" "$Y2" "$Z1" "$Z2"; do wait_exit 300 "$p" || fail "a match on n2 or n3 did not finish (exit $?)"; done
check_pair y1 y2
check_pair z1 z2

# The node that came back takes newcomers.
until_true 20 "the door does not see n1 back" eval '[[ "$(node_state n1)" == UP ]]'
play_pair e "$DOOR/node/n1" f "$DOOR/node/n1" --password hana
echo "ok"
