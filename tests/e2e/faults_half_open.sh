#!/usr/bin/env bash
# Half-open connections: a peer that vanishes without a close. The server
# holds a dropped seat for a 5 s window here, except in the first case of 3.
#  1. A copy stops mid-turn (SIGSTOP): the server's pings go unanswered and it
#     drops the copy; when the window ends the one left gets the exit view and
#     the win. When the stopped copy runs again it finds its connection gone
#     and its seat not held: network error view.
#  2. The server stops (SIGSTOP): both copies' own pings go unanswered; both
#     get the network error view and keep their ratings.
#  3. As root, in a network namespace of its own: nftables drops every packet
#     between one copy and the server, so neither end hears a thing (no reset,
#     no close). For 15 s, inside the default 30 s window: the copy comes back
#     and the match finishes, the records agreeing. For good: the server drops
#     that copy, the other gets the exit view when the window ends; the
#     cut-off copy gets the network error view. Skipped when not root or
#     without unshare/nft.
# Each case reaches a way on within 30 s, with no rating change beyond the rules.
# Args: build dir, source dir.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/faults.bash"

if [[ "${3:-}" == "--in-netns" ]]; then
  lf_faults_init "$1" "$2" faults_half_open_netns
  ip link set lo up
  # Dark for 15 s, inside the server's 30 s window: the copy comes back on a
  # new connection and the match finishes.
  lf_server_start 0 --idle-timeout-ms 3000
  lf_pair back-a back-b
  lf_wait_mid_match back-a 3
  aport="$(lf_client_port back-a)"
  [[ -n "$aport" ]] || lf_fail "back-a: no connection to the server found"
  # Everything to and from the server but back-a's connection: back-b's new
  # connections are dropped too until the blackout ends.
  nft add table inet lf_back
  nft add chain inet lf_back out '{ type filter hook output priority 0; }'
  nft add rule inet lf_back out tcp dport "$port" tcp sport != "$aport" drop
  nft add rule inet lf_back out tcp sport "$port" tcp dport != "$aport" drop
  lf_fault "every packet between back-b and the server is dropped for 15 s"
  sleep 15
  nft delete table inet lf_back
  lf_expect_whole_match back-a back-b
  grep -q '"what":"resumed"' "$work/back-b.jsonl" || lf_fail "back-b never took its seat back"
  kill "$server_pid"
  # Dark for good, past a 5 s window: as when no seat is held.
  lf_server_start 0 --idle-timeout-ms 3000 --resume-grace 5
  lf_pair ns-a ns-b
  lf_wait_mid_match ns-a 3
  cport="$(lf_client_port ns-b)"
  [[ -n "$cport" ]] || lf_fail "ns-b: no connection to the server found"
  nft add table inet lf_faults
  nft add chain inet lf_faults out '{ type filter hook output priority 0; }'
  nft add rule inet lf_faults out tcp sport "$cport" drop
  nft add rule inet lf_faults out tcp dport "$cport" drop
  lf_fault "every packet of ns-b's connection (port $cport) is dropped"
  lf_expect_view ns-a exit 30
  lf_expect_view ns-b error 30
  lf_expect_store ns-a 1515 1
  lf_expect_store ns-b 1500 0
  exit 0
fi

lf_faults_init "$1" "$2" faults_half_open
# Pings every 1.5 s; a connection silent for 3 s is closed, and its seat
# held for 5 s.
lf_server_start 0 --idle-timeout-ms 3000 --resume-grace 5

# 1. A copy stops mid-turn.
lf_pair stop-a stop-b
lf_wait_mid_match stop-a 3
lf_fault "stop-b stops (SIGSTOP)"
kill -STOP "${bot_pid[stop-b]}"
lf_expect_view stop-a exit 30
lf_fault "stop-b runs again (SIGCONT)"
kill -CONT "${bot_pid[stop-b]}"
lf_expect_view stop-b error 30
lf_expect_store stop-a 1515 1
lf_expect_store stop-b 1500 0

# 2. The server stops mid-turn.
lf_pair mute-a mute-b
lf_wait_mid_match mute-a 3
lf_fault "the server stops (SIGSTOP)"
kill -STOP "$server_pid"
lf_expect_view mute-a error 30
lf_expect_view mute-b error 30
kill -CONT "$server_pid"
lf_expect_store mute-a 1500 0
lf_expect_store mute-b 1500 0

# 3. Packets dropped in a namespace of our own.
if [[ "$(id -u)" -ne 0 ]]; then
  lf_note "skipped the dropped packets: needs root for a network namespace and nftables"
elif ! command -v unshare >/dev/null || ! command -v nft >/dev/null || ! unshare -n true 2>/dev/null; then
  lf_note "skipped the dropped packets: no unshare -n or nft here"
elif ! unshare -n nft add table inet lf_probe 2>/dev/null; then
  lf_note "skipped the dropped packets: nftables is not usable here"
else
  unshare -n bash "${BASH_SOURCE[0]}" "$build" "$src" --in-netns || lf_fail "the dropped-packets case failed"
fi
