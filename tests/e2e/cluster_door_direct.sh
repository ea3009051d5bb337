#!/usr/bin/env bash
# The cluster as documented (scripts/cluster: Redis, three nodes, HAProxy in
# front): two copies that come in through the door's shared entry meet at
# random and finish a match, and the match goes straight to its node: once
# the match is under way the door holds no connection to any node, the
# copies were told their node's own address, and the nodes handed the seats
# made through the door over to it.
#
# The direct path keeps the per-address limits: a client that reaches a node
# straight, claiming other players in X-Forwarded-For, is counted under its
# own address (the door's address alone is believed), and so is the same
# address coming through the door; another address still gets in.
set -euo pipefail
source "$(dirname "$0")/net_common.bash" "$1" "$2"
source "$(dirname "$0")/cluster_door_common.bash"
start_cluster --max-per-address 3
"$ROOMS" --help | grep -- --redis >/dev/null || fail "this linefront-rooms has no shared directory"

placements() { grep -c '"method":"UpdateBlock"' "$WORK/$1.jsonl" 2>/dev/null || true; }
# The door's connections to the nodes now (every backend's servers).
door_sessions() {
  curl -fsS "http://127.0.0.1:$stats_port/;csv" |
    awk -F, '$1 ~ /^(nodes|node_n[0-9]+)$/ && $2 != "FRONTEND" && $2 != "BACKEND" { n += $5 } END { print n + 0 }'
}
metric_sum() {
  local p total=0 v
  for p in "$n1_port" "$n2_port" "$n3_port"; do
    v=$(curl -fsS "http://127.0.0.1:$p/metrics" | awk -v m="$1" '$1 == m { print $2 }')
    total=$((total + ${v:-0}))
  done
  echo "$total"
}

copy a --bot --matches 1 --server "$DOOR"
A=$LAST_PID
copy b --bot --matches 1 --server "$DOOR"
B=$LAST_PID
until_true 120 "a and b did not meet" met a b
until_true 120 "no match under way between a and b" eval '(($(placements a) >= 2 && $(placements b) >= 2))'
[[ $(door_sessions) == 0 ]] || fail "the door still relays $(door_sessions) connection(s) while the match runs"
for c in a b; do
  grep -qE "the seat is held on ws://127\.0\.0\.1:($n1_port|$n2_port|$n3_port)\$" "$WORK/$c.log" ||
    fail "$c was not told its node's own address"
done
(($(metric_sum linefront_rooms_handovers_total) >= 1)) || fail "no node handed a seat made through the door over"
wait_exit 240 "$A" || fail "a did not finish (exit $?)"
wait_exit 60 "$B" || fail "b did not finish (exit $?)"
check_pair a b
# A refused resume of a handed-over seat (32016 alone also answers a claim
# into a room its lone maker gave up meanwhile, and the game searches again).
if grep -qE "no seat is held|4001: resume refused" "$WORK/a.log" "$WORK/b.log"; then
  fail "a handed-over seat was refused on its node: $(grep -hE "no seat is held|4001" "$WORK/a.log" "$WORK/b.log" | head -n 2)"
fi

# Straight to n1 from 127.0.0.30, each socket claiming another player: all
# count under 127.0.0.30, so the fourth is refused; through the door that
# address is refused too, and 127.0.0.31 is let in both ways.
PYTHONPATH="$SRC/tests/e2e/lib" python3 - "$n1_port" "$front_port" <<'PY' || fail "a forged X-Forwarded-For on the direct path was believed"
import socket, sys

node, door = int(sys.argv[1]), int(sys.argv[2])

def upgrade(port, src, forwarded=None, path="/"):
    s = socket.create_connection(("127.0.0.1", port), timeout=10, source_address=(src, 0))
    extra = f"X-Forwarded-For: {forwarded}\r\n" if forwarded else ""
    head = b""
    try:
        s.sendall((f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                   "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n" + extra + "\r\n").encode())
        while b"\r\n" not in head:
            chunk = s.recv(4096)
            if not chunk:
                break
            head += chunk
    except (ConnectionResetError, BrokenPipeError):
        pass
    # 0: cut before any answer (a node refuses an address over its share at once).
    return s, int(head.split(b" ")[1]) if head else 0

held = []
for i in range(3):
    s, status = upgrade(node, "127.0.0.30", f"203.0.113.{i + 1}")
    assert status == 101, f"direct socket {i} of three: {status}"
    held.append(s)
_, status = upgrade(node, "127.0.0.30", "203.0.113.9")
assert status in (0, 503), f"a fourth direct socket from 127.0.0.30 claiming 203.0.113.9: {status}"
_, status = upgrade(door, "127.0.0.30", path="/node/n1")
assert status == 503, f"127.0.0.30 through the door, holding three straight: {status}"
other, status = upgrade(node, "127.0.0.31", "127.0.0.30")
assert status == 101, f"127.0.0.31 straight, whatever it claims: {status}"
other.close()
other, status = upgrade(door, "127.0.0.31", path="/node/n1")
assert status == 101, f"127.0.0.31 through the door: {status}"
print("the direct path counts each socket under its own address")
PY
echo "ok"
