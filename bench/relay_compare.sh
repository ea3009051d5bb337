#!/usr/bin/env bash
# Measures linefront-rooms against its two peers with the same load generator
# in the same run: the bare one-thread Beast relay (relay_bare_bench) and a
# Node.js relay on the npm `ws` package (relay_ws.js). Prints each figure and
# ours as a ratio of each peer's.
#
#   bench/relay_compare.sh [BUILD_DIR]      # a Release tree; default build/release
#
# Cores: ours runs on 2 (taskset 0,1, --threads 2) and, as "rooms1", on one
# (core 0, --threads 1) like each peer; the load generator on the cores from 4
# on. Each relay is measured at 20k calls a second (latency and CPU per 1,000
# calls delivered), as fast as a window of 16 calls allows (throughput) and,
# on one core, under overload (100k calls a second offered: what it delivers).
# Figures from a busy machine are noisy: each relay keeps its best of
# LF_BENCH_ROUNDS (3) interleaved rounds of LF_BENCH_SECONDS (10) each.
# LF_BENCH_QUICK=1 runs shorter and smaller.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "${1:-$here/../build/release}" && pwd)"
rooms="$build/server/linefront-rooms"
bare="$build/bench/relay_bare_bench"
load="$build/bench/relay_load_bench"
for b in "$rooms" "$bare" "$load"; do [[ -x "$b" ]] || { echo "missing $b (build it in a Release tree)"; exit 1; }; done
bash "$here/relay_ws_setup.sh" >/dev/null
# shellcheck source=bench/relay_lib.bash
source "$here/relay_lib.bash"

fd_limit=$(ulimit -Hn)
ulimit -n "$fd_limit"
idle_pairs=$(((fd_limit - 200) / 2))
lat_pairs=5000
tp_pairs=500
secs=${LF_BENCH_SECONDS:-10}
if [[ "${LF_BENCH_QUICK:-}" == 1 ]]; then idle_pairs=2000; lat_pairs=1000; secs=4; fi
((lat_pairs * 2 + 200 > fd_limit)) && lat_pairs=$(((fd_limit - 200) / 2))

port=7870
pid=""
start() {  # start NAME: the relay NAME on $port; sets pid and proto
  local name=$1
  port=$((port + 1))
  case "$name" in
    # Every generated client comes from 127.0.0.1: no share per address, and
    # no budget for failed joins (a second side may try before the first made the room).
    rooms) taskset -c 0,1 "$rooms" --listen "127.0.0.1:$port" --threads 2 --log-level error --max-per-address 0 \
             --rooms-per-address 0 --guess-burst 0 $ROOMS_EXTRA & proto=rooms ;;
    rooms1) taskset -c 0 "$rooms" --listen "127.0.0.1:$port" --threads 1 --log-level error --max-per-address 0 \
             --rooms-per-address 0 --guess-burst 0 $ROOMS_EXTRA & proto=rooms ;;
    bare) taskset -c 0 "$bare" --port "$port" >/dev/null & proto=pair ;;
    ws) taskset -c 0 node "$here/relay_ws.js" "$port" >/dev/null & proto=pair ;;
  esac
  pid=$!
  relay_wait_port "$port" || true
}
stop() { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }
trap stop EXIT
gen() { taskset -c "$gen_cores" "$load" --proto "$proto" --url "ws://127.0.0.1:$port" --threads "$gen_threads" --server-pid "$pid" "$@" 2>/dev/null | tail -n 1; }
field() { sed -n "s/.*$1=\([^ ]*\).*/\1/p" <<<"$2"; }

# Rounds interleave the three relays, and each keeps its best figure of the
# rounds: on a shared machine the best is the one least disturbed.
rounds=${LF_BENCH_ROUNDS:-3}
better() {  # better KIND NEW OLD: 0 when NEW beats OLD
  [[ -z "$3" ]] && return 0
  case "$1" in
    lat) awk -v a="$(field p99_us "$2")" -v b="$(field p99_us "$3")" 'BEGIN { exit !(a < b) }' ;;
    cpu) awk -v a="$(field cpu_ms_per_1k "$2")" -v b="$(field cpu_ms_per_1k "$3")" 'BEGIN { exit !(a < b) }' ;;
    tp) awk -v a="$(field calls_per_s "$2")" -v b="$(field calls_per_s "$3")" 'BEGIN { exit !(a > b) }' ;;
  esac
}
declare -A R
relays=(rooms rooms1 bare ws)
for name in rooms bare ws; do
  ROOMS_EXTRA=""
  start "$name"
  R[$name.idle]=$(gen --mode idle --pairs "$idle_pairs")
  stop
  echo "$name: ${R[$name.idle]}" >&2
done
for ((round = 1; round <= rounds; round++)); do
  for name in "${relays[@]}"; do
    ROOMS_EXTRA=""
    start "$name"
    out=$(gen --mode latency --pairs "$lat_pairs" --rate 20000 --seconds "$secs")
    stop
    echo "$name round $round: $out" >&2
    if better lat "$out" "${R[$name.lat]:-}"; then R[$name.lat]=$out; fi
    if better cpu "$out" "${R[$name.cpu]:-}"; then R[$name.cpu]=$out; fi
    # Our per-connection limits are off here (messages and bytes a second): the
    # generator's clients are the only ones, and a fast relay would otherwise
    # measure the byte budget (64 KiB a second a client) instead of itself.
    ROOMS_EXTRA="--rate 0 --bytes-rate 0"
    start "$name"
    out=$(gen --mode throughput --pairs "$tp_pairs" --window 16 --seconds "$secs")
    stop
    echo "$name round $round: $out" >&2
    if better tp "$out" "${R[$name.tp]:-}"; then R[$name.tp]=$out; fi
    [[ "$name" == rooms ]] && continue  # overload is measured on one core
    start "$name"
    out=$(gen --mode latency --pairs "$tp_pairs" --rate 100000 --seconds "$secs")
    stop
    echo "$name round $round (100k/s offered): $out" >&2
    if better tp "$out" "${R[$name.over]:-}"; then R[$name.over]=$out; fi
  done
done

printf '\n%-6s %8s %8s %9s %9s %9s %10s %10s %6s %11s\n' relay conns B/conn p50_us p99_us p999_us ms/1k@20k \
  calls/s cores 100k@1core
for name in "${relays[@]}"; do
  idle=${R[$name.idle]:-${R[rooms.idle]}}
  printf '%-6s %8s %8s %9s %9s %9s %10s %10s %6s %11s\n' "$name" \
    "$(field connections "$idle")" "$(field bytes_per_conn "$idle")" \
    "$(field p50_us "${R[$name.lat]}")" "$(field p99_us "${R[$name.lat]}")" "$(field p999_us "${R[$name.lat]}")" \
    "$(field cpu_ms_per_1k "${R[$name.cpu]}")" \
    "$(field calls_per_s "${R[$name.tp]}")" "$(field server_cores "${R[$name.tp]}")" \
    "$(field calls_per_s "${R[$name.over]:-}")"
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
ours_tp=$(field calls_per_s "${R[rooms.tp]}")
echo
echo "throughput, ours / bare: $(ratio "$ours_tp" "$(field calls_per_s "${R[bare.tp]}")")"
echo "throughput, ours / ws:   $(ratio "$ours_tp" "$(field calls_per_s "${R[ws.tp]}")")"
echo "p99 at 20k/s, ours / bare: $(ratio "$(field p99_us "${R[rooms.lat]}")" "$(field p99_us "${R[bare.lat]}")")"
echo "p99 at 20k/s, ours / ws:   $(ratio "$(field p99_us "${R[rooms.lat]}")" "$(field p99_us "${R[ws.lat]}")")"
echo "bytes per idle connection, ours / bare: $(ratio "$(field bytes_per_conn "${R[rooms.idle]}")" "$(field bytes_per_conn "${R[bare.idle]}")")"
echo "bytes per idle connection, ours / ws:   $(ratio "$(field bytes_per_conn "${R[rooms.idle]}")" "$(field bytes_per_conn "${R[ws.idle]}")")"
echo "CPU per 1,000 calls at 20k/s, ours (2 cores) / bare: $(ratio "$(field cpu_ms_per_1k "${R[rooms.cpu]}")" "$(field cpu_ms_per_1k "${R[bare.cpu]}")")"
echo "CPU per 1,000 calls at 20k/s, ours (1 core) / bare:  $(ratio "$(field cpu_ms_per_1k "${R[rooms1.cpu]}")" "$(field cpu_ms_per_1k "${R[bare.cpu]}")")"
echo "delivered at 100k/s offered on one core, ours / ws:   $(ratio "$(field calls_per_s "${R[rooms1.over]}")" "$(field calls_per_s "${R[ws.over]}")")"
echo "delivered at 100k/s offered on one core, ours / bare: $(ratio "$(field calls_per_s "${R[rooms1.over]}")" "$(field calls_per_s "${R[bare.over]}")")"
