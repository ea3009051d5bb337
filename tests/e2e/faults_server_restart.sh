#!/usr/bin/env bash
# The room server restarted while its rooms are full, mid-match:
#  1. it crashes (SIGKILL) under two matches and comes back on the same port;
#  2. it shuts down cleanly (SIGTERM: going-away to everyone) under one match
#     and comes back.
# Every copy gets the network error view within 30 s and keeps its rating (a
# copy that tries to take its seat back finds the server holds none); on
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
lf_expect_whole_match after-a after-b
