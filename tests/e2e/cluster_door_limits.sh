#!/usr/bin/env bash
# The cluster's front door keeps its per-address limits against a hostile
# client while two honest copies meet through it and finish a match: sockets
# held at once past LF_FRONT_MAX_PER_ADDRESS are closed at accept, new sockets
# past LF_FRONT_CONN_RATE in 10 s are refused, a client that trickles its
# request or sends none is closed at LF_FRONT_REQUEST_TIMEOUT, and /metrics
# (which counts hidden rooms) is not served to the public. The attackers come
# from 127.0.0.2 to 127.0.0.4, the copies from 127.0.0.1; the nodes count each
# under the address the door names (X-Forwarded-For).
set -euo pipefail
source "$(dirname "$0")/net_common.bash" "$1" "$2"
source "$(dirname "$0")/cluster_door_common.bash"
LF_FRONT_MAX_PER_ADDRESS=8 LF_FRONT_CONN_RATE=30 LF_FRONT_REQUEST_TIMEOUT=2s start_cluster

copy a --bot --matches 1 --server "$DOOR/node/n1"
A=$LAST_PID
copy b --bot --matches 1 --server "$DOOR/node/n2"
B=$LAST_PID

python3 - "$front_port" <<'PY' || fail "a limit of the door did not hold"
import socket, sys, time
port = int(sys.argv[1])

def sock(src):
    s = socket.socket()
    s.bind((src, 0))
    s.connect(("127.0.0.1", port))
    return s

def ask(s):
    """GET /healthz on a kept-alive socket: True when answered, False when the door closed it."""
    s.settimeout(20)
    try:
        s.sendall(b"GET /healthz HTTP/1.1\r\nHost: door\r\n\r\n")
        reply = b""
        while b"\r\n\r\n" not in reply:
            chunk = s.recv(4096)
            if not chunk:
                return False
            reply += chunk
        head, body = reply.split(b"\r\n\r\n", 1)
        length = next(int(l.split(b":")[1]) for l in head.split(b"\r\n") if l.lower().startswith(b"content-length:"))
        while len(body) < length:
            chunk = s.recv(4096)
            if not chunk:
                return False
            body += chunk
        return head.startswith(b"HTTP/1.1 200")
    except (ConnectionError, socket.timeout):
        return False

# One address holding sockets, each asked in turn and kept alive: the first 8
# are answered, every one past them is closed at accept. The held ones are
# asked again after each newcomer, so none is idle long enough to be let go.
held = []
for i in range(20):
    s = sock("127.0.0.2")
    answered = ask(s)
    assert answered == (i < 8), f"socket {i + 1} from one address: answered={answered}"
    if answered:
        held.append(s)
    else:
        s.close()
    assert all(ask(h) for h in held), "a socket within the per-address limit was closed"
for s in held:
    s.close()

# 40 requests in a row from another address: the first 30 are answered, and
# past the rate (10 s) new sockets are refused.
answered = []
for _ in range(40):
    s = sock("127.0.0.3")
    answered.append(ask(s))
    s.close()
assert all(answered[:30]), f"a request within the rate was refused: {answered}"
assert answered[30:].count(False) >= 5, f"the rate limit let the flood in: {answered}"
print("door limits held:", answered.count(True), "of 40 answered")

# A request trickled a header line at a time, and a socket that sends
# nothing: both are closed by the door (its request timeout, 2 s here) and
# neither is ever answered.
trickle, silent = sock("127.0.0.4"), sock("127.0.0.4")
trickle.sendall(b"GET / HTTP/1.1\r\nHost: door\r\n")
trickle.settimeout(0.5)
deadline = time.time() + 60
for s in (trickle, silent):
    s.settimeout(0.5)
ended = {}
n = 0
while len(ended) < 2:
    assert time.time() < deadline, "the door kept a trickling or silent socket for a minute"
    if trickle not in ended:
        try:
            trickle.sendall(b"X-Slow-%d: 1\r\n" % n)
        except (BrokenPipeError, ConnectionError):
            pass
        n += 1
    for s in (trickle, silent):
        if s in ended:
            continue
        try:
            data = s.recv(4096)
        except socket.timeout:
            continue
        except ConnectionError:
            data = b""
        # HAProxy answers a request that timed out with 408 and closes; nothing else may come.
        assert data == b"" or data.startswith(b"HTTP/1.1 408"), f"the door answered a trickled request: {data[:40]!r}"
        if data == b"" or data.startswith(b"HTTP/1.1 408"):
            ended[s] = n
print("trickling and silent sockets closed; the trickler had sent", ended[trickle], "header lines")
PY

# /metrics is the operators' (a node's own address), never the door's.
code=$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$front_port/metrics")
[[ "$code" == 404 ]] || fail "the door answered /metrics with $code"
# (Read whole before grep looks: grep -q leaving early would fail curl's write.)
metrics=$(curl -fsS "http://127.0.0.1:$n1_port/metrics") || fail "node n1's own /metrics"
grep -q '^linefront_rooms_build_info' <<<"$metrics" || fail "node n1's own /metrics"
# Every upgrade the door passed on named its player (the nodes trust it alone).
for p in "$n1_port" "$n2_port" "$n3_port"; do
  metrics=$(curl -fsS "http://127.0.0.1:$p/metrics") || fail "no /metrics from the node on $p"
  grep -qx 'linefront_rooms_refused_forward_total 0' <<<"$metrics" ||
    fail "a node refused an upgrade from the door for naming no player"
done

wait_exit 240 "$A" || fail "a did not finish beside the attack (exit $?)"
wait_exit 60 "$B" || fail "b did not finish beside the attack (exit $?)"
grep -q '"result":"' "$WORK/a.jsonl" && grep -q '"result":"' "$WORK/b.jsonl" || fail "no result"
echo "ok"
