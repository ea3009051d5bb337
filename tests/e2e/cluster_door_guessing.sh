#!/usr/bin/env bash
# Guessing and squatting through the cluster's front door. Once an address
# has spent its guesses (ten here, none coming back while the test runs),
# every join by a hidden or missing name is refused unseen on whichever node
# the door picks, the right password too, and no seat is reserved for it; a
# friend from its own address still joins the waiting room. A squatter that
# drops every connection keeps no more held seats than its address may (two
# here), each counted under the address the door names. Two copies of the game
# meet through the door and finish a match meanwhile.
set -euo pipefail
source "$(dirname "$0")/net_common.bash" "$1" "$2"
source "$(dirname "$0")/cluster_door_common.bash"
start_cluster --guess-rate 0.0001 --held-per-address 2

copy a --bot --matches 1 --server "$DOOR/node/n1" --password kusunoki
A=$LAST_PID
copy b --bot --matches 1 --server "$DOOR/node/n2" --password kusunoki
B=$LAST_PID

PYTHONPATH="$SRC/tests/e2e/lib" python3 - "$front_port" <<'PY' || fail "a guess through the door looked at a hidden room"
import sys
from rooms_client import Client

port = int(sys.argv[1])
HIDDEN = {"max": 2, "visible": False, "open": True, "ttl": 60000}
VISIBLE = {"max": 2, "visible": True, "open": True, "ttl": 0}

def lobby(src):
    c = Client(port, src)
    c.send([1, "v1.0.0", 3])
    assert c.expect(101), f"no lobby for {src}"
    return c

# A friend waits in its password room, on whichever node the door picked.
friend = lobby("127.0.0.21")
friend.send([3, "pw-door-secret", HIDDEN])
made = friend.expect(103)
assert made, "the friend's room was not made"
# Its node hands the seat over to its own address: the match goes there.
friend = friend.take_seat_at_node(made, "127.0.0.21")
assert friend, "the friend's seat was not handed to its node"

# Ten wrong guesses, a connection each, spread by the door over the nodes.
for i in range(10):
    g = lobby("127.0.0.22")
    g.send([4, f"wrong-{i}"])
    r = g.expect(108)
    assert r and r[1] == 32006, f"wrong guess {i}: {r}"
    g.close()

# Then the right name, every way it can be asked, a few times over so that
# each node is likely met: always 32011, never a room or a move.
for attempt in range(6):
    for ask, reply in (([4, "pw-door-secret"], 108), ([3, "pw-door-secret", HIDDEN], 107),
                       ([3, "pw-door-secret", VISIBLE], 107)):
        g = lobby("127.0.0.22")
        g.send(ask)
        r = g.expect(103, 107, 108, 117)
        assert r and r[0] == reply and r[1] == 32011, f"{ask[0]} of the right name answered {r}"
        g.close()
assert friend.expect(104, timeout=0.5) is None, "the guesser reached the friend's room"

# The friend's friend, from its own address, gets in (perhaps by a move).
guest = lobby("127.0.0.23")
guest.send([3, "pw-door-secret", HIDDEN])
r = guest.expect(103, 117)
assert r, "the friend's friend got no answer"
if r[0] == 117:
    # Sent straight to the room's node (its own address, not the door's).
    hostport = r[1].split("://", 1)[1].split("/", 1)[0]
    moved = Client(int(hostport.rpartition(":")[2]), "127.0.0.23", "/", host=hostport.rpartition(":")[0])
    moved.send([1, "v1.0.0", 3])
    assert moved.expect(101)
    moved.send([12, r[2]])
    assert moved.expect(103), "the reserved seat was not taken"
else:
    assert guest.take_seat_at_node(r, "127.0.0.23"), "the guest's seat was not handed to its node"
assert friend.expect(104), "the friend did not hear its friend come in"
print("the right password was refused 18 times through the door once the guesses were spent")

# Four players wait in visible rooms of node n1; a squatter joins them at
# random there and drops each connection: two seats held, then let go at once
# (the first two handed over by the node, the third, at its share, not).
waiting = []
for i in range(4):
    w = Client(port, f"127.0.1.{i + 1}", "/node/n1")
    w.send([1, "v1.0.0", 3])
    assert w.expect(101)
    w.send([3, f"waiting-{i}", VISIBLE])
    j = w.expect(103)
    assert j, f"waiting room {i}"
    w = w.take_seat_at_node(j, f"127.0.1.{i + 1}")
    assert w, f"waiting room {i}: the seat was not handed to its node"
    waiting.append((j[1], w))
heard = []
for i in range(3):
    sq = Client(port, "127.0.0.24", "/node/n1")
    sq.send([1, "v1.0.0", 3])
    assert sq.expect(101)
    sq.send([2])
    j = sq.expect(103)
    assert j, f"squatter {i} found no room"
    sq.drop()
    host = next(w for room, w in waiting if room == j[1])
    m = host.expect(115, 105)
    assert m, f"squatter {i}: its room heard nothing"
    heard.append(m[0])
assert heard == [115, 115, 105], f"held, held, then let go: {heard}"
print("a squatter through the door held", heard.count(115), "seats and no more")
PY

wait_exit 240 "$A" || fail "a did not finish beside the guesser (exit $?)"
wait_exit 60 "$B" || fail "b did not finish beside the guesser (exit $?)"
check_pair a b
echo "ok"
