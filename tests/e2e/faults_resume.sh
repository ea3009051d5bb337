#!/usr/bin/env bash
# A copy's link goes dark mid-turn (a proxy in front of the server cuts every
# connection and resets each new one while it is dark), with the server's
# grace window at its default 30 s:
#  1. dark for 3 s: the copy takes its seat back by itself and the match
#     finishes normally, both records agreeing call for call;
#  2. dark for 40 s, past the window: the one left gets the exit view and the
#     win (+15, one point), the one cut off the network error view, as when
#     no seat is held.
# Args: build dir, source dir.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/faults.bash"
lf_faults_init "$1" "$2" faults_resume

lf_server_start

# $1 straight to the server, $2 through the proxy.
pair_through_proxy() {
  lf_seed_profile "$1"
  lf_seed_profile "$2"
  lf_bot_start "$1"
  lf_wait_for "grep -qs '\"what\":\"joined_room\"' '$work/$1.jsonl'" 60 || lf_fail "$1 never got into a room"
  bot_port="$proxy_port" lf_bot_start "$2"
}

# 1. A short blackout.
lf_proxy_start 3
pair_through_proxy short-a short-b
lf_wait_mid_match short-a 3
lf_fault "short-b's link is dark for 3 s"
lf_cut
lf_expect_whole_match short-a short-b
grep -q '"what":"reconnecting"' "$work/short-b.jsonl" || lf_fail "short-b's connection was never cut"
grep -q '"what":"resumed"' "$work/short-b.jsonl" || lf_fail "short-b never took its seat back"
kill "$proxy_pid"

# 2. A blackout past the window.
lf_proxy_start 40
pair_through_proxy long-a long-b
lf_wait_mid_match long-a 3
lf_fault "long-b's link is dark for 40 s"
lf_cut
lf_expect_view long-a exit 45
lf_expect_view long-b error 45
lf_expect_store long-a 1515 1
lf_expect_store long-b 1500 0
