#!/usr/bin/env bash
# The soak: N headless bot copies of the game (default 200, so 100 matches at
# a time) play whole matches against each other through one linefront-rooms
# for a set time. Reports matches finished, matches lost to errors (target 0),
# the server's CPU and resident memory over time (no growth after warm-up) and
# the relay latency p99 under that load.
#
#   bench/soak/run.sh [BUILD_DIR]          # a Release tree; default build/release
#
#   LF_SOAK_BOTS=200      copies (an even number)
#   LF_SOAK_SECONDS=300   length of the run
#   LF_SOAK_SPEED=1       each copy runs its fixed 1/60 s step this many times real time
#   LF_SOAK_SAMPLE=5      seconds between samples of the server
#   LF_SOAK_WARMUP=60     seconds before the memory reference is taken
#   LF_SOAK_OUT=DIR       where logs and samples go (default: a new folder under /tmp)
#   LF_SOAK_CUT=1         cut every copy's connection once per room it enters, at a
#                         random moment 5 to 35 s in (ss -K: a reset; needs root); the
#                         copies take their seats back, and the figures count the
#                         resumes per match
#
# A copy that ends on a popup (exit or network error view) or dies is counted
# and started again, so that N copies keep playing. Exit status: 0 when no
# match was lost and the memory did not grow past warm-up, 1 otherwise.
# Each copy takes about 45 MB and 2 % of a core at speed 1. Matches are counted
# from the copies' match records (--record), one GameEnd per match.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "${1:-$here/../../build/release}" && pwd)"
game="$build/app/linefront"
rooms="$build/server/linefront-rooms"
probe="$build/bench/relay_load_bench"
[[ -x "$game" && -x "$rooms" ]] || { echo "soak: build linefront and linefront-rooms in $build first" >&2; exit 1; }

bots="${LF_SOAK_BOTS:-200}"
seconds="${LF_SOAK_SECONDS:-300}"
speed="${LF_SOAK_SPEED:-1}"
sample="${LF_SOAK_SAMPLE:-5}"
warmup="${LF_SOAK_WARMUP:-60}"
((warmup < seconds)) || warmup=$((seconds / 3))
out="${LF_SOAK_OUT:-$(mktemp -d "${TMPDIR:-/tmp}/lf-soak.XXXXXX")}"
mkdir -p "$out/logs"
export HOME="$out/home" XDG_DATA_HOME="$out/home/.local/share"  # the copies' settings stores
mkdir -p "$HOME"
ulimit -n "$(ulimit -Hn)"

server_pid=""
probe_pid=""
declare -A bot_pid=() bot_runs=()
cleanup() {
  set +e
  local p
  for p in "${bot_pid[@]}"; do kill -9 "$p" 2>/dev/null; done
  [[ -n "$probe_pid" ]] && kill "$probe_pid" 2>/dev/null
  [[ -n "$server_pid" ]] && kill -9 "$server_pid" 2>/dev/null
  wait 2>/dev/null
  return 0
}
trap cleanup EXIT

# --- the server ---
# Every copy plays from 127.0.0.1: no share per address.
"$rooms" --listen 127.0.0.1:0 --port-file "$out/port" --threads 2 --log-level warn --max-per-address 0 \
  --rooms-per-address 0 --guess-burst 0 >"$out/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do [[ -s "$out/port" ]] && break; sleep 0.05; done
port="$(cat "$out/port")"
metric() { curl -s --max-time 2 "http://127.0.0.1:$port/metrics" | awk -v m="$1" '$1 == m { print $2 }'; }

# --- the copies ---
start_bot() {  # start_bot I: copy I, its next run
  local i=$1 run=$((${bot_runs[$1]:-0} + 1))
  bot_runs[$i]=$run
  "$game" --headless --bot --matches 1000000 --speed "$speed" --no-ads --seed "$((i * 7919 + run))" \
    --server "ws://127.0.0.1:$port" --profile "soak-$i" --record "$out/logs/bot-$i.$run.jsonl" \
    >"$out/logs/bot-$i.$run.log" 2>&1 &
  bot_pid[$i]=$!
}
# The first run of each copy skips the tutorial movie, as a returning player would.
for ((i = 0; i < bots; i++)); do
  db="$HOME/.local/share/linefront/soak-$i/settings.db"
  mkdir -p "$(dirname "$db")"
  python3 -c "import sqlite3,sys; d=sqlite3.connect(sys.argv[1]); d.execute('CREATE TABLE IF NOT EXISTS kv(key TEXT PRIMARY KEY, type INTEGER, value)'); d.execute(\"INSERT OR REPLACE INTO kv VALUES('TutorialPlayKey',1,1)\"); d.commit()" "$db"
done
echo "soak: $bots copies at speed $speed through ws://127.0.0.1:$port for ${seconds}s; output in $out"
for ((i = 0; i < bots; i++)); do
  start_bot "$i"
  ((i % 10 == 9)) && sleep 0.2  # a staggered start, not a thundering herd
done

# --- the relay probe: a few light pairs timing their calls through the loaded server ---
if [[ -x "$probe" ]]; then
  probe_secs=$((seconds - warmup - 10))
  ((probe_secs > 120)) && probe_secs=120
  if ((probe_secs >= 5)); then
    (sleep "$warmup"; exec "$probe" --proto rooms --url "ws://127.0.0.1:$port" --pairs 10 --mode latency --rate 200 \
       --threads 1 --warmup 2 --seconds "$probe_secs" >"$out/probe.txt" 2>"$out/probe.err") &
    probe_pid=$!
  fi
fi

# --- cuts: once per room a copy enters, at a random moment in it ---
cut="${LF_SOAK_CUT:-0}"
cuts=0
declare -A cut_room=() cut_at=()
client_port() {
  ss -tnpH state established "( dport = :$port )" 2>/dev/null |
    awk -v pid="pid=$1," 'index($0, pid) { for (i = 1; i <= NF; i++) if ($i ~ /:[0-9]+$/) { n = split($i, a, ":"); print a[n]; exit } }'
}
cut_copies() {
  local i key rooms cport
  for i in "${!bot_pid[@]}"; do
    key="$i.${bot_runs[$i]}"
    rooms=$(grep -c '"what":"joined_room"' "$out/logs/bot-$key.jsonl" 2>/dev/null || true)
    ((${rooms:-0} > ${cut_room[$key]:-0})) || continue
    if [[ -z "${cut_at[$key]:-}" ]]; then
      cut_at[$key]=$((SECONDS + 5 + RANDOM % 31))
      continue
    fi
    ((SECONDS >= cut_at[$key])) || continue
    cport="$(client_port "${bot_pid[$i]}")"
    [[ -n "$cport" ]] && ss -K -t "( sport = :$cport )" >/dev/null 2>&1 && cuts=$((cuts + 1))
    cut_room[$key]=$rooms
    unset "cut_at[$key]"
  done
}

# --- samples, and copies started again when they stop ---
# Running, not merely not yet reaped (a zombie still answers kill -0).
running() { [[ -r "/proc/$1/stat" ]] && [[ "$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null)" != Z ]]; }
tck="$(getconf CLK_TCK)"
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$server_pid/stat"; }
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$server_pid/status"; }
echo "t_s,cpu_pct,rss_kb,connections,rooms,frames_in" >"$out/server.csv"
restarts=0
crashed=0
t0=$SECONDS
last_ticks="$(cpu_ticks)"
last_t=$t0
warm_rss=""
while ((SECONDS - t0 < seconds)); do
  sleep "$sample"
  now=$SECONDS
  ticks="$(cpu_ticks)"
  cpu=$(awk -v d="$((ticks - last_ticks))" -v t="$((now - last_t))" -v h="$tck" 'BEGIN { printf "%.2f", (t > 0 ? 100 * d / h / t : 0) }')
  last_ticks=$ticks
  last_t=$now
  rss="$(rss_kb)"
  echo "$((now - t0)),$cpu,$rss,$(metric linefront_rooms_connections),$(metric linefront_rooms_rooms),$(metric linefront_rooms_frames_in_total)" >>"$out/server.csv"
  [[ -z "$warm_rss" ]] && ((now - t0 >= warmup)) && warm_rss=$rss
  [[ "$cut" == 1 ]] && cut_copies
  for i in "${!bot_pid[@]}"; do
    running "${bot_pid[$i]}" && continue
    status=0
    { wait "${bot_pid[$i]}" || status=$?; } 2>/dev/null
    ((status != 0)) && crashed=$((crashed + 1)) && echo "soak: copy $i run ${bot_runs[$i]} exited with status $status" >&2
    restarts=$((restarts + 1))
    start_bot "$i"
  done
done
end_rss="$(rss_kb)"
curl -s --max-time 2 "http://127.0.0.1:$port/metrics" >"$out/metrics-end.txt" || true

# --- stop: every copy frozen first, so that no partner sees the other leave; then killed ---
exec 3>&2 2>/dev/null  # the shell's own "Killed" notices are no finding
for p in "${bot_pid[@]}"; do kill -STOP "$p" || true; done
for p in "${bot_pid[@]}"; do kill -9 "$p" || true; done
for p in "${bot_pid[@]}"; do wait "$p" || true; done
exec 2>&3 3>&-
bot_pid=()
[[ -n "$probe_pid" ]] && { wait "$probe_pid" 2>/dev/null || true; probe_pid=""; }
kill -TERM "$server_pid"
server_status=0
wait "$server_pid" || server_status=$?
server_pid=""

# --- the figures ---
count() { cat "$out"/logs/*.log | grep -c -- "$1" || true; }
# A finished match is the one GameEnd its deciding copy sent (from the match records).
ends() { cat "$out"/logs/*.jsonl 2>/dev/null | grep '"dir":"out"' | grep '"method":"GameEnd"' | grep -c -- "$1" || true; }
finished=$(ends '"method":"GameEnd"')
draws=$(ends ',true\]')
decided=$((finished - draws))
exits=$(count 'bot: the popup shows the exit view')
# An exit view before the versus intro started: two copies that met in matchmaking
# and parted at once (the room check); after it: a partner lost mid-match.
exits_early=$(awk 'FNR == 1 || /ルームへ入室しました/ { intro = 0 } /intro animator: StartView/ { intro = 1 }
  /bot: the popup shows the exit view/ { if (!intro) n++ } END { print n + 0 }' "$out"/logs/*.log)
errors=$(count 'bot: the popup shows the network error view')
sanitizer=$(cat "$out"/logs/*.log | grep -c -E 'ERROR: AddressSanitizer|runtime error:|ERROR: LeakSanitizer' || true)
lost=$((exits + errors + crashed))
p99="$(sed -n 's/.*p99_us=\([0-9.]*\).*/\1/p' "$out/probe.txt" 2>/dev/null)"
p50="$(sed -n 's/.*p50_us=\([0-9.]*\).*/\1/p' "$out/probe.txt" 2>/dev/null)"
cpu_avg=$(awk -F, -v w="$warmup" 'NR > 1 && $1 >= w { s += $2; n++ } END { printf "%.2f", (n ? s / n : 0) }' "$out/server.csv")
cpu_max=$(awk -F, 'NR > 1 && $2 > m { m = $2 } END { printf "%.2f", m }' "$out/server.csv")
rss_max=$(awk -F, 'NR > 1 && $3 > m { m = $3 } END { print m + 0 }' "$out/server.csv")
growth=$(awk -v a="${warm_rss:-0}" -v b="$end_rss" 'BEGIN { printf "%.1f", (a > 0 ? 100 * (b - a) / a : 0) }')

{
  echo "soak: $bots copies, speed $speed, ${seconds}s (warm-up ${warmup}s), server threads 2"
  echo "  matches finished:        $finished  ($decided won and lost, $draws drawn)"
  echo "  matches lost to errors:  $lost  (exit views $exits, $exits_early of them before the match began; network error views $errors; copies that died $crashed; sanitizer reports $sanitizer)"
  echo "  copies started again:    $restarts"
  if [[ "$cut" == 1 ]]; then
    resumed=$(cat "$out"/logs/*.jsonl 2>/dev/null | grep -c '"what":"resumed"' || true)
    held_metric() { awk -v m="$1" '$1 == m { print $2 }' "$out/metrics-end.txt" 2>/dev/null; }
    echo "  connections cut:         $cuts; seats taken back: $resumed ($(awk -v r="$resumed" -v f="$finished" 'BEGIN { printf "%.2f", (f ? r / f : 0) }') a finished match); server: $(held_metric linefront_rooms_resumes_total) resumes, $(held_metric linefront_rooms_seats_expired_total) windows passed, $(held_metric linefront_rooms_seats_lost_total) seats lost"
  fi
  echo "  server CPU:              ${cpu_avg}% of a core on average after warm-up, ${cpu_max}% at most"
  echo "  server RSS:              ${warm_rss:-?} KiB after warm-up, $end_rss KiB at the end (${growth}%), $rss_max KiB at most"
  echo "  relay latency (probe):   p50 ${p50:-?} us, p99 ${p99:-?} us  ($(cat "$out/probe.txt" 2>/dev/null | tr -d '\n'))"
  # The server's own relay timing, when its /metrics carries one.
  relay_metrics="$( (grep -E '^linefront_rooms_relay' "$out/metrics-end.txt" | grep -E 'quantile="0.99"|_p99' | head -3 | tr '\n' ' ') 2>/dev/null || true)"
  echo "  relay p99 (/metrics):    ${relay_metrics:-not published by this server}"
  echo "  refused messages:        $(awk '$1 == "linefront_rooms_refused_frames_total" { print $2 }' "$out/metrics-end.txt" 2>/dev/null), slow readers dropped: $(awk '$1 == "linefront_rooms_slow_disconnects_total" { print $2 }' "$out/metrics-end.txt" 2>/dev/null)"
  echo "  server exit on SIGTERM:  $server_status"
  echo "  samples: $out/server.csv"
} | tee "$out/summary.txt"

ok=1
((lost == 0 && sanitizer == 0 && server_status == 0)) || ok=0
awk -v g="$growth" 'BEGIN { exit !(g > 10) }' && { echo "soak: resident memory grew ${growth}% after warm-up" >&2; ok=0; }
((finished > 0)) || { echo "soak: no match finished" >&2; ok=0; }
((ok == 1))
