#!/usr/bin/env bash
# How the relay and matchmaking scale over the nodes of a cluster: one, two
# and three linefront-rooms nodes sharing one Redis (scripts/lib/cluster.bash
# starts them), loaded by relay_load_bench with the pairs dealt out over the
# nodes (both sides of a pair on one node, as the shared directory places a
# room's players).
#
#   bench/cluster_scale.sh [BUILD_DIR]        # a Release tree; default build/bench
#
# Cores: LF_BENCH_CPUS (a taskset list, default every core) is all the bench
# may use; node k on its own LF_BENCH_NODE_CORES (default 1) of them counted
# down from the last (--threads the same), Redis on the one below them, the
# load generator on all those below that. Per node count:
#   throughput  LF_BENCH_PAIRS (250) pairs a node, each side keeping 4 calls
#               on their way: calls a second and their p99 (the same load a
#               node, so the same p99 when the nodes scale)
#   latency     LF_BENCH_RATE (15000) calls a second a node: p99
#   churn       LF_BENCH_CHURN_PAIRS (50) pairs a node meeting in new hidden
#               rooms one after the other (side 1 joins-or-creates, side 2
#               follows, both leave): room joins a second through the shared
#               directory, their p99, and Redis's CPU
# LF_BENCH_KINDS (default "tp lat churn") picks among them.
# As deployed (docs/cluster.md) a match's calls go straight to the node that
# holds its room, at the node's --public-url: the throughput rounds above are
# the deployment's relay. The door rounds measure the other way, every call
# through HAProxy:
#   door        three nodes behind HAProxy (packaging/cluster/haproxy.cfg,
#               on the LF_BENCH_DOOR_CORES (2) cores below Redis's; the
#               generator then on the cores below those), each pair through
#               its node's route /node/nK: the throughput load again, and
#               the door's own CPU; LF_BENCH_DOOR=0 leaves it out
#   door-tuned  the same with HAProxy tuned for tunnels (a thread a core,
#               splicing, larger buffers, no delay); LF_BENCH_DOOR=1
#               leaves it out, LF_BENCH_DOOR=2 (the default) runs both
# Each figure is the best of LF_BENCH_ROUNDS (3) interleaved rounds of
# LF_BENCH_SECONDS (5) each: on a shared machine the least disturbed one.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "${1:-$here/../build/bench}" && pwd)"
load="$build/bench/relay_load_bench"
# shellcheck source=scripts/lib/cluster.bash
source "$here/../scripts/lib/cluster.bash"
CLUSTER_ROOMS="$build/server/linefront-rooms"
for b in "$CLUSTER_ROOMS" "$load"; do [[ -x "$b" ]] || { echo "missing $b (build it in a Release tree)"; exit 1; }; done
CLUSTER_DIR="$(mktemp -d "${TMPDIR:-/tmp}/linefront-scale-XXXXXX")"
trap 'cluster_stop; rm -rf "$CLUSTER_DIR"' EXIT
cluster_rooms_shares || echo "note: this linefront-rooms has no --redis; the nodes share nothing" >&2

nc=${LF_BENCH_NODE_CORES:-1}
pairs=${LF_BENCH_PAIRS:-250}
rate=${LF_BENCH_RATE:-15000}
window=${LF_BENCH_WINDOW:-4}
churn_pairs=${LF_BENCH_CHURN_PAIRS:-50}
secs=${LF_BENCH_SECONDS:-5}
rounds=${LF_BENCH_ROUNDS:-3}
kinds=${LF_BENCH_KINDS:-tp lat churn}
# The cores this bench may use, in order (other work on a shared machine keeps the rest).
mapfile -t cpus < <(python3 -c '
import os, sys
cores = sys.argv[1]
out = []
for part in cores.split(","):
    a, _, b = part.partition("-")
    out += range(int(a), int(b or a) + 1)
print("\n".join(map(str, out)))' "${LF_BENCH_CPUS:-0-$(($(nproc) - 1))}")
ncpu=${#cpus[@]}
span() { local from=$1 to=$2 i out=(); for ((i = from; i <= to; i++)); do out+=("${cpus[$i]}"); done; local IFS=,; echo "${out[*]}"; }
redis_core=$((ncpu - 3 * nc - 1))
gen_last=$((redis_core - 1))
((gen_last >= 1)) || { echo "need more than $((3 * nc + 2)) cores"; exit 1; }
gen_threads=$((gen_last + 1 > 10 ? 10 : gen_last + 1))
ulimit -n "$(ulimit -Hn)"

CLUSTER_CPUS[redis]=${cpus[$redis_core]}
cluster_start_redis

start_nodes() {  # start_nodes N: nodes n1..nN, fresh
  local k
  for ((k = 1; k <= $1; k++)); do
    CLUSTER_CPUS[n$k]=$(span $((ncpu - k * nc)) $((ncpu - (k - 1) * nc - 1)))
    # Every generated client comes from 127.0.0.x: no share per address and no
    # budget for failed joins or hidden rooms made; no message rate per connection.
    cluster_start_node "n$k" --threads "$nc" --log-level error --max-per-address 0 --rooms-per-address 0 \
      --guess-burst 0 --rate 0
  done
}
stop_nodes() {
  local n
  for n in "${CLUSTER_NODES[@]}"; do cluster_stop_pid "${CLUSTER_PID[$n]}"; done
  CLUSTER_NODES=()
}
gen() {  # gen N ARGS...: the generator against nodes n1..nN
  local n=$1 k args=()
  shift
  for ((k = 1; k <= n; k++)); do args+=(--url "ws://127.0.0.1:${CLUSTER_PORT[n$k]}" --server-pid "${CLUSTER_PID[n$k]}"); done
  taskset -c "$(span 0 "$gen_last")" "$load" --proto rooms --threads "$gen_threads" --watch-pid "$CLUSTER_REDIS_PID" \
    --seconds "$secs" "${args[@]}" "$@" 2>/dev/null | tail -n 1
}
door_cores=${LF_BENCH_DOOR_CORES:-2}
door_gen_last=$((redis_core - door_cores - 1))
((door_gen_last >= 0)) || { echo "no cores left for the generator beside the door"; exit 1; }
# The tuned door: the shipped file with HAProxy's tunnel settings added.
tuned_cfg="$CLUSTER_DIR/haproxy-tuned.cfg"
awk -v n="$door_cores" '
  { print }
  /^global/ { print "    nbthread " n; print "    maxpipes 64"
              print "    tune.bufsize 32768"; print "    tune.maxrewrite 1024"; print "    tune.recv_enough 1024" }
  /^defaults/ { print "    option splice-auto"; print "    option http-no-delay"; print "    no option http-buffer-request" }
' "$here/../packaging/cluster/haproxy.cfg" >"$tuned_cfg"
# gen_door ARGS...: the generator through the door to nodes n1..n3; the
# door's CPU is its worker's (the child of HAProxy's master process).
gen_door() {
  local k args=()
  for k in 1 2 3; do args+=(--url "ws://127.0.0.1:$CLUSTER_FRONT_PORT/node/n$k" --server-pid "${CLUSTER_PID[n$k]}"); done
  taskset -c "$(span 0 "$door_gen_last")" "$load" --proto rooms --threads "$((door_gen_last + 1 > 10 ? 10 : door_gen_last + 1))" \
    --watch-pid "$(pgrep -P "$CLUSTER_FRONT_PID" | head -n 1)" --seconds "$secs" "${args[@]}" "$@" 2>/dev/null | tail -n 1
}
field() { sed -n "s/.*[ ^]$1=\([^ ]*\).*/\1/p" <<<" $2"; }
better() {  # better KIND NEW OLD: 0 when NEW beats OLD
  [[ -z "$3" ]] && return 0
  case "$1" in
    lat) awk -v a="$(field p99_us "$2")" -v b="$(field p99_us "$3")" 'BEGIN { exit !(a < b) }' ;;
    *) awk -v a="$(field calls_per_s "$2")" -v b="$(field calls_per_s "$3")" 'BEGIN { exit !(a > b) }' ;;
  esac
}

declare -A R
for ((round = 1; round <= rounds; round++)); do
  for n in 1 2 3; do
    for kind in $kinds; do
      start_nodes "$n"
      case $kind in
        tp) out=$(gen "$n" --mode throughput --pairs $((pairs * n)) --window "$window") ;;
        lat) out=$(gen "$n" --mode latency --pairs $((pairs * n)) --rate $((rate * n))) ;;
        churn) out=$(gen "$n" --mode churn --pairs $((churn_pairs * n))) ;;
      esac
      stop_nodes
      echo "$n node(s) $kind, round $round: $out" >&2
      if better "$kind" "$out" "${R[$n.$kind]:-}"; then R[$n.$kind]=$out; fi
    done
  done
  doors=()
  case "${LF_BENCH_DOOR:-2}" in 1) doors=(door) ;; 2) doors=(door door-tuned) ;; esac
  for d in "${doors[@]}"; do
    start_nodes 3
    CLUSTER_CPUS[front]=$(span $((redis_core - door_cores)) $((redis_core - 1)))
    cfg="$here/../packaging/cluster/haproxy.cfg"
    [[ $d == door-tuned ]] && cfg=$tuned_cfg
    # Every generated client is one of 250 loopback addresses: no per-address limit at the door.
    CLUSTER_FRONT_CFG=$cfg LF_FRONT_MAX_PER_ADDRESS=1000000 LF_FRONT_CONN_RATE=1000000 \
      cluster_start_front "$(cluster_free_port)"
    out=$(gen_door --mode throughput --pairs $((pairs * 3)) --window "$window")
    cluster_stop_pid "$CLUSTER_FRONT_PID"
    CLUSTER_FRONT_PID="" CLUSTER_FRONT_PORT=""
    stop_nodes
    echo "3 nodes through the $d, round $round: $out" >&2
    if better tp "$out" "${R[$d]:-}"; then R[$d]=$out; fi
  done
done

printf '\n%-5s %12s %10s %10s %12s %12s %10s %12s %11s %11s %9s\n' nodes calls/s p99_us cores calls/core \
  "p99@$((rate / 1000))k/node" joins/s join_p99_us failed_joins redis_cores x_one
one=$(field calls_per_s "${R[1.tp]:-}")
for n in 1 2 3; do
  tp=${R[$n.tp]:-} lat=${R[$n.lat]:-} ch=${R[$n.churn]:-}
  printf '%-5s %12s %10s %10s %12s %12s %10s %12s %11s %11s %9s\n' "$n" \
    "$(field calls_per_s "$tp")" "$(field p99_us "$tp")" "$(field server_cores "$tp")" \
    "$(awk -v a="$(field calls_per_s "$tp")" -v c="$(field server_cores "$tp")" 'BEGIN { if (c > 0) printf "%.0f", a / c }')" \
    "$(field p99_us "$lat")" \
    "$(field calls_per_s "$ch")" "$(field p99_us "$ch")" "$(field failed_joins "$ch")" "$(field watch_cores "$ch")" \
    "$(awk -v a="$(field calls_per_s "$tp")" -v b="$one" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }')"
done
echo "Redis's CPU while relaying (three nodes, throughput): $(field watch_cores "${R[3.tp]:-}") cores"
for d in door door-tuned; do
  [[ -n "${R[$d]:-}" ]] || continue
  echo "three nodes through the $d: $(field calls_per_s "${R[$d]}") calls/s, p99 $(field p99_us "${R[$d]}") us," \
    "nodes $(field server_cores "${R[$d]}") cores, the door $(field watch_cores "${R[$d]}") cores," \
    "x_one $(awk -v a="$(field calls_per_s "${R[$d]}")" -v b="$one" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }')"
done
echo "cores used: ${LF_BENCH_CPUS:-all $(nproc)} of $(nproc)"
# On a shared machine a node does not always get the core it is pinned to
# (others may run there too): calls/core is what each core it did get relayed.
