#!/usr/bin/env bash
# The room server restarted while its rooms are full, mid-match:
#  1. it crashes (SIGKILL) under two matches and comes back on the same port;
#  2. it shuts down cleanly (SIGTERM: going-away to everyone) under one match
#     and comes back.
# Every copy gets the network error view within 30 s and keeps its rating; on
# the server that came back, two new copies meet and finish a match.
# Args: build dir, source dir.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/faults.bash"
lf_faults_init "$1" "$2" faults_server_restart

lf_server_start
fixed="$port"

# Restarts the server on the same port (it binds with address reuse, so the old
# connections' lingering sockets do not stand in the way).
restart() {
  lf_server_start "$fixed"
  [[ "$port" == "$fixed" ]] || lf_fail "the server came back on port $port, not $fixed"
}

# 1. A crash under two full rooms.
lf_pair crash-a crash-b
lf_wait_mid_match crash-a 2
lf_pair crash-c crash-d
lf_wait_mid_match crash-c 2
lf_fault "the server is killed (SIGKILL) under two matches"
kill -9 "$server_pid"
wait "$server_pid" 2>/dev/null || true
restart
for p in crash-a crash-b crash-c crash-d; do lf_expect_view "$p" error 30; done
for p in crash-a crash-b crash-c crash-d; do lf_expect_store "$p" 1500 0; done

# 2. A clean shutdown under a full room.
lf_pair term-a term-b
lf_wait_mid_match term-a 2
lf_fault "the server shuts down (SIGTERM) under a match"
kill -TERM "$server_pid"
wait "$server_pid" || lf_fail "linefront-rooms did not exit 0 on SIGTERM"
restart
for p in term-a term-b; do lf_expect_view "$p" error 30; done
for p in term-a term-b; do lf_expect_store "$p" 1500 0; done

# 3. The server that came back serves a whole match.
lf_pair after-a after-b
for p in after-a after-b; do
  lf_wait_for "! kill -0 ${bot_pid[$p]} 2>/dev/null" 300 || lf_fail "$p did not finish its match"
  wait "${bot_pid[$p]}" || lf_fail "$p exited with status $?"
done
results="$(grep -ho 'bot: match 1 of 1: [A-Za-z]*' "$work/after-a.log" "$work/after-b.log" | awk '{print $NF}' | sort | tr '\n' ' ')"
case "$results" in
  "Lose Win ")
    if [[ "$(lf_store after-a PlayerRateKey 1500)" == 1515 ]]; then
      lf_expect_store after-a 1515 1; lf_expect_store after-b 1485 0
    else
      lf_expect_store after-a 1485 0; lf_expect_store after-b 1515 1
    fi ;;
  "Draw Draw ") lf_expect_store after-a 1500 0; lf_expect_store after-b 1500 0 ;;
  *) lf_fail "the match after the restart ended with: $results" ;;
esac
lf_note "after the restart: a whole match ($results)"
