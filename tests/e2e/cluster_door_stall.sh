#!/usr/bin/env bash
# The referee's clock through the cluster's front door: a copy that meets its
# opponent and then sits on its turn (a bot thinking far past the server's
# clock, its own turn clock slowed down) is removed by the node that hosts the
# room, and the honest copy, which moved at once on every turn, is never
# removed and wins as for a leave. The clock is short here (5 s and 2 s of
# slack, real time): the staller's own copy would pass only after 15 s.
set -euo pipefail
source "$(dirname "$0")/net_common.bash" "$1" "$2"
source "$(dirname "$0")/cluster_door_common.bash"
start_cluster --turn-timeout-ms 5000 --turn-slack-ms 2000

copy honest --bot --server "$DOOR/node/n1" --password kaede
HONEST=$LAST_PID
# The staller: real time at half speed, so its 30 s turn lasts 60 s, and it
# thinks a minute before each move.
"$GAME" --headless --speed 2 --profile staller --seed "$RANDOM$RANDOM" --no-ads --record "$WORK/staller.jsonl" \
  --bot --think 60-60 --server "$DOOR/node/n2" --password kaede >"$WORK/staller.log" 2>&1 &
PIDS+=("$!")

until_true 120 "the two copies did not meet" met honest staller
until_true 60 "the staller was not removed" grep -qs '(32015)' "$WORK/staller.log"
# The honest copy hears its opponent leave, and wins as for a leave (+15).
until_true 30 "the honest copy was not given the match" grep -qs 'the popup shows the exit view' "$WORK/honest.log"
rate=$(sqlite3 "$WORK/data/linefront/honest/settings.db" "select value from kv where key = 'PlayerRateKey'")
((rate >= 1515)) || fail "the honest copy's rating is $rate after its opponent was removed"
stalls=0
for p in "$n1_port" "$n2_port" "$n3_port"; do
  metrics=$(curl -fsS "http://127.0.0.1:$p/metrics") || fail "no /metrics from the node on $p"
  n=$(awk '$1 == "linefront_rooms_referee_stalls_total" { print $2 }' <<<"$metrics")
  stalls=$((stalls + ${n:-0}))
done
((stalls >= 1)) || fail "no node counted the staller's removal"
# The honest copy, which moved at once, was never removed.
if grep -q '(32015)' "$WORK/honest.log"; then fail "the honest copy was removed"; fi
echo "ok: the staller was removed through the door, the honest copy won ($rate)"
