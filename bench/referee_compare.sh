#!/usr/bin/env bash
# What the room server's referee costs: linefront-rooms with --referee on and
# off in turn, under the same load of rooms of the game's version (legal block
# taps, which the referee judges), in interleaved rounds. Prints one line per
# run; compare calls_per_s and p99_us of the two.
#
#   bench/referee_compare.sh [BUILD_DIR]     # a Release tree; default build/bench
#
# The server runs on cores 0 and 1 (--threads 2), the load generator on 2 ... 9.
# LF_BENCH_ROUNDS (3) rounds of a throughput run and a 20000 calls/s latency run.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "${1:-$here/../build/bench}" && pwd)"
rooms="$build/server/linefront-rooms"
load="$build/bench/relay_load_bench"
for b in "$rooms" "$load"; do [[ -x "$b" ]] || { echo "missing $b (build it in a Release tree)"; exit 1; }; done
ulimit -n "$(ulimit -Hn)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

run() {  # run on|off load-generator options...
  local ref=$1
  shift
  rm -f "$work/port"
  taskset -c 0,1 "$rooms" --listen 127.0.0.1:0 --port-file "$work/port" --threads 2 --rate 0 --log-level error \
    --referee "$ref" &
  local pid=$!
  local i
  for i in $(seq 1 100); do [[ -s "$work/port" ]] && break; sleep 0.05; done
  echo "referee=$ref $(taskset -c 2-9 "$load" --proto rooms --game --url "ws://127.0.0.1:$(cat "$work/port")" \
    --threads 4 --server-pid "$pid" "$@" 2>/dev/null | tail -n 1)"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}

for round in $(seq 1 "${LF_BENCH_ROUNDS:-3}"); do
  for ref in on off; do
    run "$ref" --mode throughput --pairs 200 --window 2 --seconds 4 --warmup 1
    run "$ref" --mode latency --pairs 1000 --rate 20000 --seconds 4 --warmup 1
  done
done
