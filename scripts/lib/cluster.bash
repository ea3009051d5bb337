# The pieces of a loopback Linefront cluster: Redis, room-server nodes and the
# HAProxy front door (packaging/cluster/haproxy.cfg), each on a free port,
# their files in one folder. Sourced by scripts/cluster, the cluster's
# end-to-end tests and bench/cluster_scale.sh; not a program itself.
#
#   CLUSTER_DIR=/tmp/x CLUSTER_ROOMS=build/release/server/linefront-rooms
#   cluster_start_redis              # sets CLUSTER_REDIS_PORT, CLUSTER_REDIS_PID
#   cluster_start_node n1 [ARGS...]  # sets CLUSTER_PORT[n1], CLUSTER_PID[n1]
#   cluster_start_front [PORT]       # sets CLUSTER_FRONT_PORT, CLUSTER_STATS_PORT, CLUSTER_FRONT_PID
#                                    # (CLUSTER_FRONT_CFG: another haproxy.cfg, for measuring)
#
# The door connects to the nodes from its own loopback address,
# CLUSTER_DOOR_SOURCE (127.0.0.10): the one a node started with
# --trusted-proxy "$CLUSTER_DOOR_SOURCE" believes X-Forwarded-For from.
#   cluster_stop                     # stops whatever was started, newest first
#
# Every process runs under `taskset -c LIST` when CLUSTER_CPUS[name] is set
# (name: redis, front, or a node's). Logs: $CLUSTER_DIR/<name>.log.

CLUSTER_SRC="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
CLUSTER_DIR="${CLUSTER_DIR:-}"
CLUSTER_ROOMS="${CLUSTER_ROOMS:-}"
CLUSTER_REDIS_PORT=""
CLUSTER_REDIS_PID=""
CLUSTER_FRONT_PORT=""
CLUSTER_STATS_PORT=""
CLUSTER_FRONT_PID=""
CLUSTER_DOOR_SOURCE="${CLUSTER_DOOR_SOURCE:-127.0.0.10}"
CLUSTER_NODES=()
declare -gA CLUSTER_PORT=() CLUSTER_PID=() CLUSTER_CPUS=()

cluster_say() { echo "cluster: $*" >&2; }

# A loopback port nothing listens on when this returns (a rival may still take
# it before we do: the starters below try again on a new one).
cluster_free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

# cluster_pinned NAME CMD...: CMD under taskset when CLUSTER_CPUS[NAME] is set.
cluster_pinned() {
  local name=$1
  shift
  if [[ -n "${CLUSTER_CPUS[$name]:-}" ]]; then exec taskset -c "${CLUSTER_CPUS[$name]}" "$@"; fi
  exec "$@"
}

# cluster_until SECONDS CMD...: runs CMD every 50 ms until it succeeds.
cluster_until() {
  local deadline=$((SECONDS + $1))
  shift
  while ((SECONDS < deadline)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  return 1
}

cluster_alive() { kill -0 "$1" 2>/dev/null; }

# Redis with nothing on disk (the directory is live state only), asking for a
# password: loopback is shared with every local user. The password is in
# $CLUSTER_DIR/redis.password (given to the nodes as --redis-password-file)
# and, for redis-cli, in REDISCLI_AUTH.
cluster_start_redis() {
  local try port
  (umask 077
   openssl rand -hex 24 >"$CLUSTER_DIR/redis.password"
   echo "requirepass $(cat "$CLUSTER_DIR/redis.password")" >"$CLUSTER_DIR/redis.conf")
  REDISCLI_AUTH=$(cat "$CLUSTER_DIR/redis.password")
  export REDISCLI_AUTH
  for try in 1 2 3 4 5; do
    port=$(cluster_free_port)
    (cluster_pinned redis redis-server "$CLUSTER_DIR/redis.conf" --bind 127.0.0.1 --port "$port" --dir "$CLUSTER_DIR" \
      --save '' --appendonly no --daemonize no --logfile "$CLUSTER_DIR/redis.log") &
    CLUSTER_REDIS_PID=$!
    if cluster_until 10 redis-cli -p "$port" ping && cluster_alive "$CLUSTER_REDIS_PID"; then
      CLUSTER_REDIS_PORT=$port
      return 0
    fi
    kill "$CLUSTER_REDIS_PID" 2>/dev/null; wait "$CLUSTER_REDIS_PID" 2>/dev/null || true
  done
  cluster_say "Redis did not start (see $CLUSTER_DIR/redis.log)"
  return 1
}

# Whether this build's server takes the shared directory's options.
cluster_rooms_shares() { "$CLUSTER_ROOMS" --help 2>/dev/null | grep -- '--redis' >/dev/null; }

# The secret the nodes key hidden room names with in Redis: one for the
# cluster, made on first use, readable by this user alone.
cluster_key_file() {
  local f="$CLUSTER_DIR/cluster.key"
  if [[ ! -s "$f" ]]; then
    (umask 077 && openssl rand -hex 32 >"$f.tmp" && mv "$f.tmp" "$f")
  fi
  echo "$f"
}

# cluster_start_node NAME [ARGS...]: a node on a free loopback port. With a
# Redis started, it joins the shared directory; its public address is the
# door's /node/NAME when a door port is chosen (CLUSTER_FRONT_PORT), else its
# own port (then picked free beforehand, so that it can be named).
cluster_start_node() {
  local name=$1
  shift
  local try args
  for try in 1 2 3 4 5; do
    args=(--listen 127.0.0.1:0 --port-file "$CLUSTER_DIR/$name.port")
    if [[ -n "$CLUSTER_REDIS_PORT" ]] && cluster_rooms_shares; then
      args+=(--redis "redis://127.0.0.1:$CLUSTER_REDIS_PORT/0" --cluster-key-file "$(cluster_key_file)")
      "$CLUSTER_ROOMS" --help | grep -- --redis-password-file >/dev/null &&
        args+=(--redis-password-file "$CLUSTER_DIR/redis.password")
      if [[ -n "$CLUSTER_FRONT_PORT" ]]; then
        args+=(--public-url "ws://127.0.0.1:$CLUSTER_FRONT_PORT/node/$name")
      else
        local own
        own=$(cluster_free_port)
        args[1]="127.0.0.1:$own"
        args+=(--public-url "ws://127.0.0.1:$own")
      fi
    fi
    rm -f "$CLUSTER_DIR/$name.port"
    (cluster_pinned "$name" "$CLUSTER_ROOMS" "${args[@]}" "$@") >"$CLUSTER_DIR/$name.log" 2>&1 &
    CLUSTER_PID[$name]=$!
    # Until it has written its port, or has ended (a port taken, a refused option).
    cluster_until 30 eval "test -s '$CLUSTER_DIR/$name.port' || ! cluster_alive ${CLUSTER_PID[$name]}" || true
    if test -s "$CLUSTER_DIR/$name.port" && cluster_alive "${CLUSTER_PID[$name]}"; then
      CLUSTER_PORT[$name]=$(cat "$CLUSTER_DIR/$name.port")
      CLUSTER_NODES+=("$name")
      return 0
    fi
    cluster_stop_pid "${CLUSTER_PID[$name]}"
    # Only a port picked beforehand and taken in between is worth another try.
    [[ "${args[1]}" == 127.0.0.1:0 ]] && break
  done
  cluster_say "node $name did not start (see $CLUSTER_DIR/$name.log)"
  return 1
}

# The state HAProxy reports for backend nodes/NAME (UP, DOWN, MAINT, ...).
cluster_node_state() {
  curl -fsS "http://127.0.0.1:$CLUSTER_STATS_PORT/;csv" 2>/dev/null |
    awk -F, -v n="$1" '$1 == "nodes" && $2 == n { print $18 }'
}

cluster_all_up() {
  local n
  for n in n1 n2 n3; do [[ "$(cluster_node_state "$n")" == UP ]] || return 1; done
}

# cluster_start_front [PORT]: HAProxy in front of nodes n1, n2 and n3, on PORT
# (or the CLUSTER_FRONT_PORT chosen before the nodes, or a free one); returns
# once all three are UP.
cluster_start_front() {
  local want=${1:-$CLUSTER_FRONT_PORT} try port
  for try in 1 2 3 4 5; do
    port=${want:-$(cluster_free_port)}
    CLUSTER_STATS_PORT=$(cluster_free_port)
    # As many sockets as this shell may open (two descriptors each), unless set.
    (ulimit -n "$(ulimit -Hn)"
     local fds
     fds=$(ulimit -n)
     [[ "$fds" == unlimited ]] && fds=1048576
     export LF_FRONT_MAXCONN=${LF_FRONT_MAXCONN:-$(((fds - 200) / 2 < 60000 ? (fds - 200) / 2 : 60000))}
     export LF_FRONT_BIND="127.0.0.1:$port" LF_STATS_BIND="127.0.0.1:$CLUSTER_STATS_PORT" LF_RUN_DIR="$CLUSTER_DIR" \
       LF_DOOR_SOURCE="$CLUSTER_DOOR_SOURCE" \
       LF_NODE1="127.0.0.1:${CLUSTER_PORT[n1]}" LF_NODE2="127.0.0.1:${CLUSTER_PORT[n2]}" \
       LF_NODE3="127.0.0.1:${CLUSTER_PORT[n3]}"
     cluster_pinned front haproxy -W -db -f "${CLUSTER_FRONT_CFG:-$CLUSTER_SRC/packaging/cluster/haproxy.cfg}") >"$CLUSTER_DIR/front.log" 2>&1 &
    CLUSTER_FRONT_PID=$!
    if cluster_until 15 curl -fsS "http://127.0.0.1:$CLUSTER_STATS_PORT/;csv" && cluster_alive "$CLUSTER_FRONT_PID"; then
      CLUSTER_FRONT_PORT=$port
      if ! cluster_until 20 cluster_all_up; then
        cluster_say "the front door does not see all three nodes up (see $CLUSTER_DIR/front.log)"
        return 1
      fi
      return 0
    fi
    kill "$CLUSTER_FRONT_PID" 2>/dev/null; wait "$CLUSTER_FRONT_PID" 2>/dev/null || true
    CLUSTER_FRONT_PID=""
    # A port asked for and taken: no other. The status page's port is ours to
    # pick, so a rival that took it costs only another try.
    [[ -n "$want" ]] && ! grep -q "for frontend stats: cannot bind" "$CLUSTER_DIR/front.log" && break
  done
  cluster_say "HAProxy did not start on port ${want:-(free)} (see $CLUSTER_DIR/front.log)"
  return 1
}

# cluster_stop_pid PID: SIGTERM, then SIGKILL after 10 s; waits for it.
cluster_stop_pid() {
  local pid=$1 i
  [[ -n "$pid" ]] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for i in $(seq 1 200); do cluster_alive "$pid" || break; sleep 0.05; done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# The door first (no new connections), then the nodes (1001 to every client), then Redis.
cluster_stop() {
  local n
  cluster_stop_pid "$CLUSTER_FRONT_PID"
  CLUSTER_FRONT_PID=""
  for n in "${CLUSTER_NODES[@]}"; do cluster_stop_pid "${CLUSTER_PID[$n]}"; done
  CLUSTER_NODES=()
  cluster_stop_pid "$CLUSTER_REDIS_PID"
  CLUSTER_REDIS_PID=""
}

# cluster_write_info FILE: the running cluster as NAME=VALUE lines (written
# whole under another name and renamed, so a reader never sees half of it).
cluster_write_info() {
  local n
  {
    echo "front_port=$CLUSTER_FRONT_PORT"
    echo "front_pid=$CLUSTER_FRONT_PID"
    echo "stats_port=$CLUSTER_STATS_PORT"
    echo "door_source=$CLUSTER_DOOR_SOURCE"
    echo "redis_port=$CLUSTER_REDIS_PORT"
    echo "redis_pid=$CLUSTER_REDIS_PID"
    echo "redis_password_file=$CLUSTER_DIR/redis.password"
    for n in "${CLUSTER_NODES[@]}"; do
      echo "${n}_port=${CLUSTER_PORT[$n]}"
      echo "${n}_pid=${CLUSTER_PID[$n]}"
    done
  } >"$1.tmp"
  mv "$1.tmp" "$1"
}
