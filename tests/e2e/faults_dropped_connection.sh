#!/usr/bin/env bash
# A connection lost in the middle of a turn. The server holds a dropped seat
# for its grace window (5 s here):
#  1. the copy is killed (SIGKILL: the server sees the socket close) and never
#     comes back: when the window ends the one left gets the exit view and the
#     win (+15, one gacha point), and the killed copy's rating is untouched;
#  2. the TCP connection of a live copy is cut (ss -K: a reset): it takes its
#     seat back by itself and the match finishes as if nothing had happened,
#     both records agreeing call for call.
# Args: build dir, source dir.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/faults.bash"
lf_faults_init "$1" "$2" faults_dropped_connection

lf_server_start 0 --resume-grace 5

# 1. The copy is killed mid-turn.
lf_pair killed-a killed-b
lf_wait_mid_match killed-a 3
lf_fault "killed-b gets SIGKILL after $(lf_count "$work/killed-a.jsonl" '"method":"UpdateBlock"') placements"
lf_kill_bot killed-b
lf_expect_view killed-a exit 30
lf_expect_store killed-a 1515 1
lf_expect_store killed-b 1500 0

# 2. The connection is cut under a live copy.
if ! command -v ss >/dev/null; then
  lf_note "skipped the cut connection: ss (iproute2) is missing"
  exit 0
fi
lf_pair cut-a cut-b
lf_wait_mid_match cut-a 3
cport="$(lf_client_port cut-b)"
[[ -n "$cport" ]] || lf_fail "cut-b: no connection to the server found"
lf_fault "the connection of cut-b from port $cport is cut"
if ! ss -K -t "( sport = :$cport )" >/dev/null 2>&1 || [[ "$(lf_client_port cut-b)" == "$cport" ]]; then
  lf_note "skipped the cut connection: this kernel cannot close sockets from outside (ss -K)"
  exit 0
fi
lf_expect_whole_match cut-a cut-b
grep -q '"what":"resumed"' "$work/cut-b.jsonl" || lf_fail "cut-b never took its seat back"
