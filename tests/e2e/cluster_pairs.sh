#!/usr/bin/env bash
# Twenty pairs started together on three room servers sharing one Redis, each
# copy of a pair on another node: every pair meets, in one room of its own,
# and finishes its match. Then twenty copies searching at random, spread over
# the nodes: every one plays one match, against one other.
set -euo pipefail
source "$(dirname "$0")/net_common.bash" "$1" "$2"
source "$(dirname "$0")/cluster_common.bash"

PAIRS=20
start_redis
start_node n1
start_node n2
start_node n3
nodes=(n1 n2 n3)
declare -a PA PB
for i in $(seq 1 $PAIRS); do
  na=${nodes[$((i % 3))]} nb=${nodes[$(((i + 1) % 3))]}
  copy "a$i" --bot --matches 1 --server "ws://127.0.0.1:${NODE_PORT[$na]}" --password "pair-$i"
  PA[$i]=$LAST_PID
  copy "b$i" --bot --matches 1 --server "ws://127.0.0.1:${NODE_PORT[$nb]}" --password "pair-$i"
  PB[$i]=$LAST_PID
done
for i in $(seq 1 $PAIRS); do
  wait_exit 600 "${PA[$i]}" || fail "a$i did not finish (exit $?)"
  wait_exit 120 "${PB[$i]}" || fail "b$i did not finish (exit $?)"
done
for i in $(seq 1 $PAIRS); do paired "a$i" "b$i" || fail "pair $i did not play one match"; done
# One room a pair: as many rooms created on the nodes as pairs.
created=$(cat "$WORK"/n1.log "$WORK"/n2.log "$WORK"/n3.log | grep -c "room hidden #[0-9a-f]* created")
((created == PAIRS)) || fail "$created rooms were created for $PAIRS pairs"

declare -a PR
for i in $(seq 1 $PAIRS); do
  copy "r$i" --bot --matches 1 --server "ws://127.0.0.1:${NODE_PORT[${nodes[$((i % 3))]}]}"
  PR[$i]=$LAST_PID
done
for i in $(seq 1 $PAIRS); do wait_exit 600 "${PR[$i]}" || fail "r$i did not finish (exit $?)"; done
wins=0 losses=0 draws=0
for i in $(seq 1 $PAIRS); do
  case "$(result "r$i")" in
    Win) wins=$((wins + 1)) ;;
    Lose) losses=$((losses + 1)) ;;
    Draw) draws=$((draws + 1)) ;;
    *) fail "r$i has no result" ;;
  esac
done
((wins == losses && draws % 2 == 0)) || fail "random results do not pair up: $wins wins, $losses losses, $draws draws"
moved=$(grep -l "moving there" "$WORK"/r*.log | wc -l)
((moved > 0)) || fail "no random copy was moved to another node"
echo "ok: $PAIRS pairs by password, $PAIRS copies at random ($moved moved)"
