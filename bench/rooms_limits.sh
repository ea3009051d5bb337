#!/usr/bin/env bash
# What linefront-rooms' limits leave an attacker, and what honest clients get
# while they are hit, on a Release tree:
#   - guesses a second one address gets answered (reconnecting for each),
#   - connections one address can hold,
#   - the time two honest clients take to meet while 19,000 idle WebSockets
#     are held (within the caps, and past a lower cap where idle ones give way),
#   - relay p50/p99 with no rooms kept, with 100,000 kept, and while they expire,
#     and the server's memory before, with and after them.
#
#   bench/rooms_limits.sh [BUILD_DIR]      # default build/bench
#
# The descriptor limit is raised to the hard limit for the server and the
# load generators (19,000 sockets need it).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "${1:-$here/../build/bench}" && pwd)"
rooms="$build/server/linefront-rooms"
limits="$build/bench/rooms_limits_bench"
load="$build/bench/relay_load_bench"
for b in "$rooms" "$limits" "$load"; do [[ -x "$b" ]] || { echo "missing $b (build it in a Release tree)"; exit 1; }; done
ulimit -n "$(ulimit -Hn)"
work="$(mktemp -d /tmp/linefront-limits-XXXXXX)"
pid=""
start() {  # start ARGS...: a server on a free port; sets pid and port
  rm -f "$work/port"
  "$rooms" --listen 127.0.0.1:0 --port-file "$work/port" --log-level error "$@" >>"$work/server.log" 2>&1 &
  pid=$!
  for _ in $(seq 100); do [[ -s "$work/port" ]] && break; sleep 0.05; done
  port="$(cat "$work/port")"
}
stop() { [[ -n "$pid" ]] && { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }; pid=""; }
cleanup() { stop; rm -rf "$work"; }
trap cleanup EXIT
rss() { awk '/VmRSS/ { print $2 }' "/proc/$pid/status"; }
metric() { curl -s --max-time 5 "http://127.0.0.1:$port/metrics" | awk -v m="$1" '$1 == m { print $2 }'; }

echo "descriptor limit $(ulimit -n)"

start
"$limits" --port "$port" --mode guess --seconds "${LF_GUESS_SECONDS:-10}"
"$limits" --port "$port" --mode share
stop

start
echo "server cap: the descriptor limit less the reserve ($(( $(ulimit -n) - 96 )))"
"$limits" --port "$port" --mode hold --sockets 19000 --meetings 5
echo "evicted $(metric linefront_rooms_evicted_total) refused_full $(metric linefront_rooms_refused_connections_full_total)"
stop

start --max-connections 15000
echo "server cap: 15000"
"$limits" --port "$port" --mode hold --sockets 19000 --meetings 5
echo "evicted $(metric linefront_rooms_evicted_total) refused_full $(metric linefront_rooms_refused_connections_full_total)"
stop

# Relay latency: the generator's clients all come from 127.0.0.1, the rooms'
# creator floods creations: their caps are off here.
open_caps=(--rate 0 --bytes-rate 0 --max-per-address 0 --rooms-per-address 0 --rooms-per-connection 0 --guess-burst 0
           --max-rooms 200000)
lat() { "$load" --proto rooms --url "ws://127.0.0.1:$port" --pairs 1000 --mode latency --rate 20000 --seconds "$1" \
          --threads 4 --server-pid "$pid" 2>/dev/null | tail -n 1; }
start "${open_caps[@]}"
echo "rss_kb_start=$(rss)"
echo "no rooms kept: $(lat 10)"
ttl=40000
"$limits" --port "$port" --mode rooms --rooms 100000 --ttl-ms "$ttl" >"$work/rooms.out" &
maker=$!
made_at=$(date +%s)
for _ in $(seq 600); do [[ -s "$work/rooms.out" ]] && break; sleep 0.1; done
cat "$work/rooms.out"
echo "rooms=$(metric linefront_rooms_rooms) rss_kb_kept=$(rss)"
echo "100000 rooms kept: $(lat 10)"
# The measurement window around their expiry.
now=$(date +%s)
wait_s=$((made_at + ttl / 1000 - 3 - now))
((wait_s > 0)) && sleep "$wait_s"
echo "while they expire: $(lat 12)"
kill "$maker" 2>/dev/null || true
wait "$maker" 2>/dev/null || true
for _ in $(seq 100); do [[ "$(metric linefront_rooms_rooms)" == 0 ]] && break; sleep 0.2; done
sleep 3
echo "rooms=$(metric linefront_rooms_rooms) rss_kb_after=$(rss)"
stop
