#!/usr/bin/env bash
# Process CPU of the windowed game (real clock, software GL under Xvfb, the
# default 540 x 960 window) on the Title screen and in a match against a
# headless bot on a room server of our own.
#
#   bench/game_cpu.sh [BUILD_DIR]     # a Release tree; default build/bench
#
# The game runs on LF_GAME_CORES (default 2-5), the server and the bot on
# LF_AUX_CORES (default 6,7). Each figure is the best of LF_BENCH_ROUNDS (3)
# interleaved rounds of LF_BENCH_SECONDS (10) each: on a shared machine the
# best round is the one least disturbed. Prints CPU in % of one core and, when
# the game reports it at exit, the frames it drew a second over its whole run
# (the Title's opening animation and the match's intro included).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "${1:-$here/../build/bench}" && pwd)"
game="$build/app/linefront"
rooms="$build/server/linefront-rooms"
for b in "$game" "$rooms"; do [[ -x "$b" ]] || { echo "missing $b (build it in a Release tree)"; exit 1; }; done
if [[ -z "${DISPLAY:-}" ]]; then exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"; fi

game_cores=${LF_GAME_CORES:-2-5}
aux_cores=${LF_AUX_CORES:-6,7}
rounds=${LF_BENCH_ROUNDS:-3}
secs=${LF_BENCH_SECONDS:-10}
tick=$(getconf CLK_TCK)
work="$(mktemp -d)"
export XDG_DATA_HOME="$work/data"  # the copies' profiles stay out of the user's own
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# measure PID WARMUP: % of one core over $secs seconds after WARMUP seconds
measure() {
  sleep "$2"
  local a b
  a=$(cpu_ticks "$1")
  sleep "$secs"
  b=$(cpu_ticks "$1")
  awk -v d="$((b - a))" -v t="$tick" -v s="$secs" 'BEGIN { printf "%.1f", 100 * d / t / s }'
}
# stop_game PID LOG: ends the game and prints the frames it drew a second, if it says
stop_game() {
  kill -TERM "$1" 2>/dev/null || true
  # Called in a subshell, where the game is no child to wait for.
  for _ in $(seq 1 200); do kill -0 "$1" 2>/dev/null || break; sleep 0.05; done
  grep -o 'drew .*' "$2" | sed 's/^/  /' >&2 || true
  sed -n 's/.*drew \([0-9.]*\) frames a second.*/\1/p' "$2" | tail -n 1
}

run_title() {
  local log="$work/title.log"
  taskset -c "$game_cores" "$game" --profile benchtitle --no-ads >"$log" 2>&1 &
  local pid=$!
  local cpu
  cpu=$(measure "$pid" 4)
  echo "$cpu $(stop_game "$pid" "$log")"
}

run_match() {
  local pf="$work/port" log="$work/match.log"
  rm -f "$pf"
  taskset -c "$aux_cores" "$rooms" --listen 127.0.0.1:0 --port-file "$pf" --log-level error &
  local spid=$!
  pids+=("$spid")
  for _ in $(seq 1 100); do [[ -s "$pf" ]] && break; sleep 0.05; done
  local url="ws://127.0.0.1:$(cat "$pf")" pw="bench$RANDOM"
  taskset -c "$aux_cores" "$game" --headless --bot --matches 1000 --speed 1 --profile benchbot --no-ads \
    --server "$url" --password "$pw" >"$work/bot.log" 2>&1 &
  local bpid=$!
  pids+=("$bpid")
  taskset -c "$game_cores" "$game" --profile benchmatch --no-ads --server "$url" --password "$pw" >"$log" 2>&1 &
  local pid=$!
  local cpu
  cpu=$(measure "$pid" 8)
  local fps
  fps=$(stop_game "$pid" "$log")
  kill "$bpid" "$spid" 2>/dev/null || true
  wait "$bpid" "$spid" 2>/dev/null || true
  pids=()
  echo "$cpu $fps"
}

best_title="" best_match=""
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a + 0 < b + 0) ? a : b }'; }
for ((r = 1; r <= rounds; r++)); do
  read -r t tf <<<"$(run_title)"
  read -r m mf <<<"$(run_match)"
  echo "round $r: title ${t}% of a core (drew ${tf:-?} fps), match ${m}% (drew ${mf:-?} fps)" >&2
  best_title=$(min "$t" "$best_title")
  best_match=$(min "$m" "$best_match")
done
echo "title: ${best_title}% of a core (best of $rounds)"
echo "match: ${best_match}% of a core (best of $rounds)"
