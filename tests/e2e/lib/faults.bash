# Shared by tests/e2e/faults_*.sh: a room server and headless bot copies of the
# game under a private HOME (each profile its own settings store), match
# records, waits with deadlines, and the stored rating and gacha points.
#
#   source "$src/tests/e2e/lib/faults.bash"; lf_faults_init "$build" "$src" drop
#   lf_server_start; lf_bot_start a; lf_bot_start b; lf_wait_mid_match a 3
#   kill -9 "${bot_pid[b]}"; lf_expect_view a exit 30
#
# Not a test on its own (only tests/e2e/*.sh are).

lf_faults_init() {
  build="${1:?build dir}"
  src="${2:?source dir}"
  name="${3:?test name}"
  game="$build/app/linefront"
  rooms="$build/server/linefront-rooms"
  [[ -x "$game" && -x "$rooms" ]] || { echo "$name: build linefront and linefront-rooms first" >&2; exit 1; }
  command -v python3 >/dev/null || { echo "$name: python3 is missing (scripts/deps.sh installs it)" >&2; exit 1; }
  work="$(mktemp -d "${TMPDIR:-/tmp}/lf-$name.XXXXXX")"
  export HOME="$work" XDG_DATA_HOME="$work/.local/share"  # the copies' settings stores live here
  declare -gA bot_pid=()
  server_pid=""
  all_pids=()
  trap lf_cleanup EXIT
}

# Runs at exit; never changes the script's own exit status.
lf_cleanup() {
  set +e
  local p
  for p in "${all_pids[@]}"; do kill -CONT "$p" 2>/dev/null; kill -9 "$p" 2>/dev/null; done
  for p in "${all_pids[@]}"; do wait "$p" 2>/dev/null; done
  if [[ "${lf_keep:-0}" == 1 || -n "${LF_E2E_KEEP:-}" ]]; then echo "$name: files kept in $work" >&2; else rm -rf "$work"; fi
  return 0
}

lf_fail() {
  echo "$name FAILED: $*" >&2
  local f
  for f in "$work"/*.log; do
    [[ -f "$f" ]] || continue
    echo "--- last lines of $(basename "$f")" >&2
    tail -n 15 "$f" >&2
  done
  lf_keep=1
  exit 1
}

lf_note() { echo "$name: $*"; }

# Starts linefront-rooms (on port $1 when given, else a free one): sets server_pid and port.
lf_server_start() {
  local want="${1:-0}"
  shift || true
  rm -f "$work/port"
  "$rooms" --listen "127.0.0.1:$want" --port-file "$work/port" --log-level info "$@" >>"$work/server.log" 2>&1 &
  server_pid=$!
  all_pids+=("$server_pid")
  local i
  for ((i = 0; i < 200; i++)); do
    [[ -s "$work/port" ]] && break
    kill -0 "$server_pid" 2>/dev/null || lf_fail "linefront-rooms exited at start"
    sleep 0.05
  done
  port="$(cat "$work/port" 2>/dev/null)" || lf_fail "linefront-rooms wrote no port"
}

# A cutting proxy in front of the server (tests/e2e/lib/cut_proxy.py): sets
# proxy_pid and proxy_port; lf_cut then cuts every connection through it and
# keeps it dark for $1 seconds.
lf_proxy_start() {
  rm -f "$work/proxy_port"
  python3 "$src/tests/e2e/lib/cut_proxy.py" "$port" "$work/proxy_port" "$1" >>"$work/proxy.log" 2>&1 &
  proxy_pid=$!
  all_pids+=("$proxy_pid")
  lf_wait_for "[[ -s '$work/proxy_port' ]]" 10 || lf_fail "the cutting proxy did not start"
  proxy_port="$(cat "$work/proxy_port")"
}
lf_cut() { kill -USR1 "$proxy_pid"; }

# SIGKILL to copy $1, reaped quietly.
lf_kill_bot() {
  kill -9 "${bot_pid[$1]}" 2>/dev/null || true
  wait "${bot_pid[$1]}" 2>/dev/null || true
}

# Starts a headless bot copy with profile $1 (log $work/$1.log, record
# $work/$1.jsonl), on the server's port or on $bot_port when that is set.
lf_bot_start() {
  local p="$1"
  shift
  "$game" --headless --bot --matches 1 --quit-without-result --speed 8 --seed "$((RANDOM + 1))" --server "ws://127.0.0.1:${bot_port:-$port}" \
    --profile "$p" --record "$work/$p.jsonl" "$@" >"$work/$p.log" 2>&1 &
  bot_pid[$p]=$!
  all_pids+=("$!")
}

# Marks the tutorial of profile $1 as watched, so that its first start goes
# straight to matchmaking (the movie would hold it for half a minute).
lf_seed_profile() {
  python3 - "$work/.local/share/linefront/$1/settings.db" <<'PY'
import os, sqlite3, sys
os.makedirs(os.path.dirname(sys.argv[1]), exist_ok=True)
db = sqlite3.connect(sys.argv[1])
db.execute("CREATE TABLE IF NOT EXISTS kv(key TEXT PRIMARY KEY, type INTEGER, value)")
db.execute("INSERT OR REPLACE INTO kv VALUES ('TutorialPlayKey', 1, 1)")
db.commit()
PY
}

# Two copies that meet each other: $1 waits in its room before $2 starts
# looking, so they cannot both make rooms of their own at the same moment.
lf_pair() {
  lf_seed_profile "$1"
  lf_seed_profile "$2"
  lf_bot_start "$1"
  lf_wait_for "grep -qs '\"what\":\"joined_room\"' '$work/$1.jsonl'" 60 || lf_fail "$1 never got into a room"
  lf_bot_start "$2"
}

# Polls `eval "$1"` until it succeeds or $2 seconds pass; returns its status.
lf_wait_for() {
  local cond="$1" seconds="$2" end=$((SECONDS + $2))
  while ((SECONDS < end)); do
    eval "$cond" && return 0
    sleep 0.1
  done
  eval "$cond"
}

lf_count() {
  local n
  n="$(grep -c -- "$2" "$1" 2>/dev/null)" || true
  echo "${n:-0}"
}

# Waits until profile $1 has seen $2 placements (a turn under way on both copies).
lf_wait_mid_match() {
  lf_wait_for "(( \$(lf_count '$work/$1.jsonl' '\"method\":\"UpdateBlock\"') >= $2 ))" "${3:-120}" ||
    lf_fail "no match under way on $1 (fewer than $2 placements)"
}

# Marks the moment of a fault: the ways on are timed from here.
lf_fault() {
  fault_at=$SECONDS
  lf_note "fault: $*"
}

# Copy $1 must reach the popup view $2 (exit, error) within $3 seconds of the
# fault, and then go on to the Title screen and exit.
lf_expect_view() {
  local p="$1" view="$2" seconds="$3" text
  case "$view" in
    exit) text="the popup shows the exit view" ;;
    error) text="the popup shows the network error view" ;;
  esac
  local left=$((fault_at + seconds - SECONDS))
  ((left > 0)) || left=1
  lf_wait_for "grep -q -- 'bot: the popup shows' '$work/$p.log'" "$left" ||
    lf_fail "$p reached no way on within ${seconds}s of the fault"
  grep -q -- "$text" "$work/$p.log" || lf_fail "$p: expected '$text', got: $(grep -- 'bot: the popup shows' "$work/$p.log")"
  lf_note "$p: $view view within $((SECONDS - fault_at))s of the fault"
  lf_wait_for "! kill -0 ${bot_pid[$p]} 2>/dev/null" 30 || lf_fail "$p did not go on to the Title screen and exit"
  wait "${bot_pid[$p]}" || lf_fail "$p exited with status $?"
}

# A value of profile $1's settings store ($2 key, $3 default).
lf_store() {
  python3 - "$work/.local/share/linefront/$1/settings.db" "$2" "$3" <<'PY'
import os, sqlite3, sys
path, key, default = sys.argv[1:4]
if not os.path.exists(path):
    print(default); sys.exit()
row = sqlite3.connect(path).execute("SELECT value FROM kv WHERE key = ?", (key,)).fetchone()
print(default if row is None else row[0])
PY
}

# Profile $1 holds rating $2 and $3 gacha points.
lf_expect_store() {
  local rate points
  rate="$(lf_store "$1" PlayerRateKey 1500)"
  points="$(lf_store "$1" PanelGachaPoint 0)"
  [[ "$rate" == "$2" && "$points" == "$3" ]] ||
    lf_fail "$1: rating $rate and $points points; the rules give $2 and $3"
  lf_note "$1: rating $rate, $points points"
}

# The local port of profile $1's connection to the server (empty when none).
lf_client_port() {
  ss -tnpH state established "( dport = :$port )" 2>/dev/null |
    awk -v pid="pid=${bot_pid[$1]}," 'index($0, pid) {
      for (i = 1; i <= NF; i++) if ($i ~ /:[0-9]+$/) { n = split($i, a, ":"); print a[n]; exit }  # the local end comes first
    }'
}

# Copies $1 and $2 finish their match: one result on both screens and stores
# as the rules give it, and what each sent is what the other received, call
# for call.
lf_expect_whole_match() {
  local a="$1" b="$2" p results
  for p in "$a" "$b"; do
    lf_wait_for "! kill -0 ${bot_pid[$p]} 2>/dev/null" 300 || lf_fail "$p did not finish its match"
    wait "${bot_pid[$p]}" || lf_fail "$p exited with status $?"
  done
  results="$(grep -ho 'bot: match 1 of 1: [A-Za-z]*' "$work/$a.log" "$work/$b.log" | awk '{print $NF}' | sort | tr '\n' ' ')"
  case "$results" in
    "Lose Win ")
      if [[ "$(lf_store "$a" PlayerRateKey 1500)" == 1515 ]]; then
        lf_expect_store "$a" 1515 1; lf_expect_store "$b" 1485 0
      else
        lf_expect_store "$a" 1485 0; lf_expect_store "$b" 1515 1
      fi ;;
    "Draw Draw ") lf_expect_store "$a" 1500 0; lf_expect_store "$b" 1500 0 ;;
    *) lf_fail "the match of $a and $b ended with: $results" ;;
  esac
  local from to sent got
  for from in "$a" "$b"; do
    to="$b"; [[ "$from" == "$b" ]] && to="$a"
    sent="$(grep '"dir":"out"' "$work/$from.jsonl" | grep -o '"method":"[A-Za-z]*","args":.*' | md5sum)"
    got="$(grep '"dir":"in"' "$work/$to.jsonl" | grep '"kind":"rpc"' | grep -o '"method":"[A-Za-z]*","args":.*' | md5sum)"
    [[ "$sent" == "$got" ]] || lf_fail "what $from sent and what $to received differ"
  done
  grep -q '"method":"UpdateBlock"' "$work/$a.jsonl" || lf_fail "no placement was made"
  lf_note "$a and $b: a whole match ($results), the records agree"
}
