#!/usr/bin/env bash
# A cluster on loopback (scripts/cluster: Redis, three nodes, HAProxy in
# front), both players' connections dropped mid-match. The room's maker came
# in through the door's shared entry, and its node handed the seat over to
# the node's own address; the joiner came in on another node and was sent to
# the room's. The door's shared entry is kept away from the room's node
# meanwhile (its weight 0 there), so a resume through it would land on a node
# that holds no seat: both must come back to the node that holds theirs and
# finish the match. Once with each of the three nodes as the room's. A drop is
# made by stopping both copies until their node finds them silent (its idle
# time-out, 3 s here) and closes their connections, then letting them go on.
#
# Also: the nodes believe X-Forwarded-For from the door's own address alone,
# not from any local program that reaches them straight.
set -euo pipefail
source "$(dirname "$0")/net_common.bash" "$1" "$2"
source "$(dirname "$0")/cluster_door_common.bash"
start_cluster --idle-timeout-ms 3000
"$ROOMS" --help | grep -- --redis >/dev/null || fail "this linefront-rooms has no shared directory"

# entry_to N...: the door's shared entry sends newcomers to these nodes only.
entry_to() {
  local n
  for n in n1 n2 n3; do
    if [[ " $* " == *" $n "* ]]; then door "set weight nodes/$n 100"; else door "set weight nodes/$n 0"; fi
  done >/dev/null
}

placements() { grep -c '"method":"UpdateBlock"' "$WORK/$1.jsonl" 2>/dev/null || true; }
resumes() { grep -c '"what":"resumed"' "$WORK/$1.jsonl" 2>/dev/null || true; }
held_on() { grep -c "connection lost; actor" "$WORK/cluster/$1.log" 2>/dev/null || true; }
has() { grep -qs -- "$2" "$WORK/$1.jsonl" "$WORK/$1.log"; }

for k in n1 n2 n3; do
  maker=m$k joiner=j$k
  others=$(for n in n1 n2 n3; do [[ $n == "$k" ]] || echo -n "$n "; done)
  entry_to "$k"
  copy "$maker" --bot --matches 1 --server "$DOOR"
  M=$LAST_PID
  until_true 60 "$maker never made its room" has "$maker" '"what":"joined_room"'
  port_var=${k}_port
  node_url="ws://127.0.0.1:${!port_var}"
  until_true 10 "$maker was not told its seat's node" has "$maker" "the seat is held on $node_url"
  until_true 30 "$maker's seat was not handed over to $node_url" eval '(($(resumes "$maker") >= 1))'
  # shellcheck disable=SC2086
  entry_to $others
  copy "$joiner" --bot --matches 1 --server "$DOOR"
  J=$LAST_PID
  until_true 120 "$maker and $joiner did not meet" met "$maker" "$joiner"
  has "$joiner" "the room is on $node_url; moving there" || fail "$joiner came in on $k itself, not through a move"
  until_true 120 "no match under way between $maker and $joiner" eval '(($(placements "$maker") >= 1))'
  mr=$(resumes "$maker") jr=$(resumes "$joiner") lost=$(held_on "$k")
  # Both silent until node k drops them and holds their seats; then on again.
  kill -STOP "$M" "$J"
  until_true 30 "$k never dropped the silent copies" eval '(($(held_on "$k") >= lost + 2))'
  kill -CONT "$M" "$J"
  until_true 30 "$maker did not take its seat back on $k" eval '(($(resumes "$maker") > mr))'
  until_true 30 "$joiner did not take its seat back on $k" eval '(($(resumes "$joiner") > jr))'
  wait_exit 240 "$M" || fail "$maker did not finish (exit $?)"
  wait_exit 60 "$J" || fail "$joiner did not finish (exit $?)"
  check_pair "$maker" "$joiner"
  # (32016 also answers a move whose room was given up meanwhile, as a lone maker at random does: not a resume.)
  if grep "32016" "$WORK/$maker.log" "$WORK/$joiner.log" | grep -qv "the reserved room is gone or full"; then
    fail "a resume of $k's seats was refused somewhere"
  fi
done
entry_to n1 n2 n3

# upgrade FROM PORT [HEADER]: the status of a WebSocket upgrade sent to a node
# straight from loopback address FROM.
upgrade() {
  python3 - "$1" "$2" "${3:-}" <<'PY'
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[2])), timeout=5, source_address=(sys.argv[1], 0))
extra = sys.argv[3] + "\r\n" if sys.argv[3] else ""
s.sendall(("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
           "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n" + extra + "\r\n").encode())
print(s.recv(64).split(b" ")[1].decode())
PY
}
[[ -n "${door_source:-}" ]] || fail "scripts/cluster names no address its door connects from"
# From the door's address with no player named: refused, as a misconfigured door.
[[ $(upgrade "$door_source" "$n1_port") == 400 ]] || fail "n1 does not take $door_source for its door"
[[ $(upgrade "$door_source" "$n1_port" "X-Forwarded-For: 203.0.113.7") == 101 ]] || fail "n1 refused its door"
# From anywhere else it is a client like any other, whatever it claims.
[[ $(upgrade 127.0.0.1 "$n1_port") == 101 ]] || fail "n1 takes 127.0.0.1 for its door"
grep -q "upgrade through the trusted proxy.*refused" "$WORK/cluster/n1.log" || fail "n1 did not log the refused upgrade"
echo "ok"
