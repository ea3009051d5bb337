#!/usr/bin/env bash
# The cluster's deployment files agree with each other and with the programs
# they run: HAProxy accepts haproxy.cfg with the addresses of cluster.env and
# with those of the compose file; every setting of rooms-node.conf and every
# option the compose file gives a node is one linefront-rooms knows; each node
# names an address of its own as its public one (where a match goes
# straight, never the door's route), published by the compose file; the door
# still has a lobby route to each node; the door connects to the nodes from the
# one address they trust (here, in the compose file and in scripts/cluster,
# never all of loopback); both units pass systemd's own check and keep their
# services boxed in. Args: build dir, source dir.
set -euo pipefail
build="$(cd "$1" && pwd)"
src="$(cd "$2" && pwd)"
dir="$src/packaging/cluster"
rooms="$build/server/linefront-rooms"
work="$(mktemp -d "${TMPDIR:-/tmp}/linefront-cluster-config-XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
command -v haproxy >/dev/null || fail "haproxy is missing (scripts/deps.sh installs it)"

# The door, with each environment it is given.
(set -a; source "$dir/cluster.env"; LF_RUN_DIR="$work"; haproxy -c -q -f "$dir/haproxy.cfg") ||
  fail "haproxy.cfg with cluster.env"
compose_env=$(python3 -c '
import sys, yaml
for k, v in yaml.safe_load(open(sys.argv[1]))["services"]["front"]["environment"].items():
    print(f"{k}={v}")' "$dir/compose.yaml")
(set -a; eval "$compose_env"; LF_RUN_DIR="$work"; haproxy -c -q -f "$dir/haproxy.cfg") ||
  fail "haproxy.cfg with the compose file's environment"
# A node missing from the environment is an error, not a silent gap.
(set -a; source "$dir/cluster.env"; unset LF_NODE3; LF_RUN_DIR="$work"; haproxy -c -q -f "$dir/haproxy.cfg" 2>/dev/null) &&
  fail "haproxy.cfg starts without LF_NODE3"

# The door's route to each node's lobby.
for n in n1 n2 n3; do
  grep -qE "use_backend node_$n if \{ path /node/$n \}" "$dir/haproxy.cfg" || fail "no route /node/$n in haproxy.cfg"
done
python3 - "$dir/compose.yaml" <<'PY' || fail "a node of the compose file names the door's address or another's, or trusts another door"
import sys, yaml
services = yaml.safe_load(open(sys.argv[1]))["services"]
door = services["front"]["networks"]["default"]["ipv4_address"]
ports = set()
for n in ("n1", "n2", "n3"):
    cmd = services[n]["command"]
    url = cmd[cmd.index("--public-url") + 1]
    # The node's own published port, not the door's: matches go there straight.
    assert "/node/" not in url, (n, url)
    host_port = url.rsplit(":", 1)[1]
    published = [p.split(":") for p in services[n].get("ports", [])]
    assert [host_port, "7750"] in published, (n, url, published)
    assert all(host_port != p.split(":")[-2] for p in services["front"]["ports"]), (n, url)
    ports.add(host_port)
    # The nodes believe X-Forwarded-For from the door's own address only,
    # which is the one it connects to them from.
    assert cmd[cmd.index("--trusted-proxy") + 1] == door, (n, door)
assert len(ports) == 3, ports
assert services["front"]["environment"]["LF_DOOR_SOURCE"] == door, door
PY
grep -q 'option forwardfor' "$dir/haproxy.cfg" || fail "the door does not name its clients (option forwardfor)"
grep -qE '^public-url = "wss?://n1\.[^/"]*"$' "$dir/rooms-node.conf" ||
  fail "rooms-node.conf (n1) does not name an address of its own as its public one"
grep -qE '^\s+source "\$\{LF_DOOR_SOURCE\}"' "$dir/haproxy.cfg" || fail "the door does not connect from LF_DOOR_SOURCE"
trusted=$(sed -n 's/^trusted-proxy = \["\(.*\)"\]$/\1/p' "$dir/rooms-node.conf")
door_source=$(sed -n 's/^LF_DOOR_SOURCE=//p' "$dir/cluster.env")
[[ -n "$trusted" && "$trusted" == "$door_source" ]] ||
  fail "rooms-node.conf trusts '$trusted' but the door connects from '$door_source' (cluster.env)"
# On one machine every local program shares loopback: the door has an address
# of its own there, and that is the only one the nodes trust.
grep -q -- '--trusted-proxy 127.0.0.1' "$src/scripts/cluster" && fail "scripts/cluster's nodes trust 127.0.0.1"
grep -q -- '--trusted-proxy "$CLUSTER_DOOR_SOURCE"' "$src/scripts/cluster" ||
  fail "scripts/cluster's nodes do not trust the door's own address"
grep -q 'LF_DOOR_SOURCE="$CLUSTER_DOOR_SOURCE"' "$src/scripts/lib/cluster.bash" ||
  fail "scripts/cluster's door does not connect from its own address"

# Settings and options the server knows.
known=$("$rooms" --help | grep -oE -- '--[a-z][a-z-]+' | sort -u)
settings=$(sed -n 's/^\([a-z][a-z-]*\) = .*/--\1/p' "$dir/rooms-node.conf")
options=$(python3 -c '
import sys, yaml
s = yaml.safe_load(open(sys.argv[1]))["services"]
print("\n".join(a for n in ("n1", "n2", "n3") for a in s[n]["command"] if a.startswith("--")))' "$dir/compose.yaml")
unit_opts=$(grep -h '^ExecStart=.*linefront-rooms' "$dir/linefront-rooms@.service" | grep -oE -- '--[a-z][a-z-]+')
for o in $settings $options $unit_opts; do
  grep -qx -- "$o" <<<"$known" || fail "$o (packaging/cluster) is not an option of linefront-rooms"
done

# The units, with the programs where this tree has them.
if command -v systemd-analyze >/dev/null 2>&1; then
  sed "s|/usr/bin/linefront-rooms|$rooms|" "$dir/linefront-rooms@.service" >"$work/linefront-rooms@.service"
  cp "$dir/linefront-front.service" "$work/"
  systemd-analyze verify --man=no "$work/linefront-rooms@n1.service" "$work/linefront-front.service"
  for unit in linefront-rooms@n1.service linefront-front.service; do
    systemd-analyze security --offline=yes --threshold=20 "$work/$unit" | tail -n 1
  done
else
  echo "cluster_deploy_files: no systemd-analyze here; the units are not verified"
fi
echo "cluster_deploy_files: ok"
