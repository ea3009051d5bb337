#!/usr/bin/env bash
# CPU per 1,000 relayed calls at 20k calls a second, round after round:
# linefront-rooms on two cores (--threads 2) and on one, and the bare
# one-thread Beast relay, interleaved, with the same load generator as
# relay_compare.sh. Prints every round and the medians, and each round's
# ratio of ours to the bare relay's of that same round: on a shared machine a
# single best-of figure moves by a fifth, the median of many rounds less.
#
#   bench/relay_cpu_rounds.sh [BUILD_DIR] [ROUNDS]   # a Release tree; 8 rounds
#
# LF_BENCH_SECONDS (6) a measurement; LF_BENCH_ROOMS another linefront-rooms
# to measure beside this tree's (an older build, say), as "other".
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "${1:-$here/../build/release}" && pwd)"
rounds=${2:-8}
rooms="$build/server/linefront-rooms"
bare="$build/bench/relay_bare_bench"
load="$build/bench/relay_load_bench"
other="${LF_BENCH_ROOMS:-}"
for b in "$rooms" "$bare" "$load" ${other:+"$other"}; do
  [[ -x "$b" ]] || { echo "missing $b (build it in a Release tree)"; exit 1; }
done
secs=${LF_BENCH_SECONDS:-6}
# shellcheck source=bench/relay_lib.bash
source "$here/relay_lib.bash"
ulimit -n "$(ulimit -Hn)"
pairs=5000
(((pairs * 2 + 200) > $(ulimit -n))) && pairs=$((($(ulimit -n) - 200) / 2))

port=7930
pid=""
stop() { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }
trap stop EXIT
run() {  # run NAME: one measurement; prints cpu_ms_per_1k
  local name=$1 proto=rooms limits=(--log-level error --max-per-address 0 --rooms-per-address 0 --guess-burst 0)
  port=$((port + 1))
  case "$name" in
    rooms) taskset -c 0,1 "$rooms" --listen "127.0.0.1:$port" --threads 2 "${limits[@]}" & ;;
    rooms1) taskset -c 0 "$rooms" --listen "127.0.0.1:$port" --threads 1 "${limits[@]}" & ;;
    other) taskset -c 0,1 "$other" --listen "127.0.0.1:$port" --threads 2 "${limits[@]}" & ;;
    bare) taskset -c 0 "$bare" --port "$port" >/dev/null & proto=pair ;;
  esac
  pid=$!
  relay_wait_port "$port" || true
  local out
  out=$(taskset -c "$gen_cores" "$load" --proto "$proto" --url "ws://127.0.0.1:$port" --threads "$gen_threads" \
          --server-pid "$pid" --mode latency --pairs "$pairs" --rate 20000 --seconds "$secs" 2>/dev/null | tail -n 1)
  stop
  sed -n 's/.*cpu_ms_per_1k=\([^ ]*\).*/\1/p' <<<"$out"
}
names=(rooms rooms1 bare)
[[ -n "$other" ]] && names=(rooms other rooms1 bare)
declare -A all
printf '%-6s' round; printf ' %8s' "${names[@]}"; printf ' %12s %12s\n' rooms/bare rooms1/bare
for ((r = 1; r <= rounds; r++)); do
  declare -A got=()
  for n in "${names[@]}"; do got[$n]=$(run "$n"); all[$n]+="${got[$n]} "; done
  printf '%-6s' "$r"; for n in "${names[@]}"; do printf ' %8s' "${got[$n]}"; done
  r2=$(awk -v a="${got[rooms]}" -v b="${got[bare]}" 'BEGIN { printf "%.2f", a / b }')
  r1=$(awk -v a="${got[rooms1]}" -v b="${got[bare]}" 'BEGIN { printf "%.2f", a / b }')
  all[r2]+="$r2 "; all[r1]+="$r1 "
  printf ' %12s %12s\n' "$r2" "$r1"
done
median() { tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
printf '%-6s' median; for n in "${names[@]}"; do printf ' %8s' "$(median "${all[$n]}")"; done
printf ' %12s %12s\n' "$(median "${all[r2]}")" "$(median "${all[r1]}")"
