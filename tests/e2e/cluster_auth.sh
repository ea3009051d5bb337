#!/usr/bin/env bash
# A Redis that asks for a password: a node given it in a file registers and
# makes rooms; a node given a wrong one says so, and refuses matchmaking
# instead of pretending.
set -euo pipefail
source "$(dirname "$0")/net_common.bash" "$1" "$2"
source "$(dirname "$0")/cluster_common.bash"

REDIS_PORT="$(free_port)"
mkdir -p "$WORK/redis"
redis-server --port "$REDIS_PORT" --bind 127.0.0.1 --save '' --appendonly no --dir "$WORK/redis" \
  --requirepass sesame-7 >"$WORK/redis.log" 2>&1 &
REDIS_PID=$!
for i in $(seq 1 200); do
  [[ "$(redis-cli -p "$REDIS_PORT" -a sesame-7 --no-auth-warning ping 2>/dev/null)" == PONG ]] && break
  sleep 0.05
done
printf 'sesame-7\n' >"$WORK/good.pw"
printf 'not-it\n' >"$WORK/bad.pw"
start_node good --redis-password-file "$WORK/good.pw"
start_node bad --redis-password-file "$WORK/bad.pw"
keys() { redis-cli -p "$REDIS_PORT" -a sesame-7 --no-auth-warning --scan --pattern "$1"; }
[[ $(keys 'lf:node:*' | wc -l) -eq 1 ]] || fail "not exactly the one node with the right password registered"
grep -q "unreachable: the password was refused" "$WORK/bad.log" || fail "the node with a wrong password did not say so"
if grep -q -e sesame -e not-it "$WORK/good.log" "$WORK/bad.log"; then fail "a password is in a node's log"; fi

copy a --bot --matches 1 --server "ws://127.0.0.1:${NODE_PORT[good]}" --password ume
A=$LAST_PID
copy b --bot --matches 1 --server "ws://127.0.0.1:${NODE_PORT[good]}" --password ume
B=$LAST_PID
wait_exit 240 "$A" || fail "a did not finish (exit $?)"
wait_exit 60 "$B" || fail "b did not finish (exit $?)"
paired a b || fail "the pair on the node with the right password did not play"
echo "ok"
