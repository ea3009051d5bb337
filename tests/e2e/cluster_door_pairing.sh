#!/usr/bin/env bash
# Ten pairs' worth of copies searching at random, started together on the
# three nodes of the cluster through the door: the shared directory pairs
# them, so that no copy waits alone in a room of its own while another does
# the same on another node. Every copy plays one match against one other;
# the nodes made one room a pair (their logs), and no copy's room check ever
# found it alone in its room (its log). Redis holds the searches for a moment
# so that they reach it together.
set -euo pipefail
source "$(dirname "$0")/net_common.bash" "$1" "$2"
source "$(dirname "$0")/cluster_door_common.bash"
# Every copy here comes from one address: the per-address limits (sockets at
# the door and on the nodes, looks at missing names, which each new room
# costs) are set past what twenty copies need; they have tests of their own.
LF_FRONT_MAX_PER_ADDRESS=100 LF_FRONT_CONN_RATE=500 start_cluster --guess-burst 0 --max-per-address 100
"$ROOMS" --help | grep -- --redis >/dev/null || fail "this linefront-rooms has no shared directory"

COPIES=20
nodes=(n1 n2 n3)
declare -a PR
for i in $(seq 1 $COPIES); do
  copy "r$i" --bot --matches 1 --server "$DOOR/node/${nodes[$((i % 3))]}"
  PR[$i]=$LAST_PID
done
# The searches of the copies that reach their lobbies in the next 0.7 s are
# held by Redis and go on together (within the nodes' 1 s for a command):
# searches at the same moment on every node, each asked before any of their
# rooms is made.
in_lobby() { grep -qs "ロビーに入りました" "$WORK"/r*.log; }
until_true 120 "no copy reached its lobby" in_lobby
redis-cli -p "$redis_port" client pause 700 write >/dev/null || fail "Redis did not pause its clients"
for i in $(seq 1 $COPIES); do wait_exit 600 "${PR[$i]}" || fail "r$i did not finish (exit $?)"; done

wins=0 losses=0 draws=0
for i in $(seq 1 $COPIES); do
  case "$(grep -o '"result":"[A-Za-z]*"' "$WORK/r$i.jsonl" | head -n 1 | cut -d'"' -f4)" in
    Win) wins=$((wins + 1)) ;;
    Lose) losses=$((losses + 1)) ;;
    Draw) draws=$((draws + 1)) ;;
    *) fail "r$i has no result" ;;
  esac
done
((wins == losses && draws % 2 == 0)) || fail "results do not pair up: $wins wins, $losses losses, $draws draws"
moved=$(grep -l "moving there" "$WORK"/r*.log | wc -l || true)
# A room check that finds its copy alone in its room, or idle in the lobby, lists the rooms.
lone=$( (grep -l "room list: \[" "$WORK"/r*.log || true) | wc -l)
created=$(cat "$WORK"/cluster/n[123].log | grep -c "room \"random_room[0-9]*\" created" || true)
echo "$COPIES copies: $((COPIES / 2)) matches, $moved moved to another node, $created rooms made, $lone room checks that found a copy alone"
((moved > 0)) || fail "no copy was moved to another node: the test did not search across nodes"
((lone == 0)) || fail "$lone copies sat alone until their room check: $(grep -h "room list: \[" "$WORK"/r*.log | head -n 3)"
((created == COPIES / 2)) || fail "$created rooms were made for $((COPIES / 2)) pairs"
echo "ok"
