#!/usr/bin/env bash
# The whole game through the real window, under its own Xvfb, driven by
# pointer events sent to the window (xdotool) and checked on grabs of it:
#   first run:  Title (rate label; no tutorial button yet) -> START plays the
#               tutorial -> the seek bar dragged to its end ends it -> Main:
#               matchmaking against a headless bot on a room service of our
#               own -> the board and the turn banner -> one placement -> passes
#               until the result -> the result text -> Title, rating changed
#   second run: the tutorial button shows and START goes straight into a match.
# Usage: title_whole_game.sh BUILD_DIR SOURCE_DIR
set -euo pipefail

build="${1:?build dir}"
game="$build/app/linefront"
rooms="$build/server/linefront-rooms"
[[ -x "$rooms" ]] || rooms="$(find "$build" -name linefront-rooms -type f -perm -u+x | head -n1)"
source "$(dirname "${BASH_SOURCE[0]}")/lib/window.bash"
window_begin title Xvfb xdotool xwd xwdtopnm pnmtopng python3
[[ -x "$game" && -x "$rooms" ]] || { echo "e2e: build linefront and linefront-rooms first" >&2; exit 1; }
fail_tail=25
export XDG_DATA_HOME="$tmp/data"

W=540
H=960
start_xvfb
start_rooms

# --- helpers -----------------------------------------------------------------------------
# The window is 540 x 960: design pixels (1080 x 1920, y up) halved, y flipped.
wx() { python3 -c "print(round($1 / 2))"; }
wy() { python3 -c "print(round(960 - $1 / 2))"; }
# Pointer at window pixel (x, y): press and release.
click() {
  xdotool mousemove --window "$win" "$1" "$2" sleep 0.05 mousedown 1 sleep 0.08 mouseup 1
  sleep 0.2
}
# A press, a drag in steps and a release.
drag() {
  local x0=$1 y0=$2 x1=$3 y1=$4 i
  xdotool mousemove --window "$win" "$x0" "$y0" sleep 0.05 mousedown 1
  for i in 1 2 3 4 5 6 7 8; do
    xdotool mousemove --window "$win" $((x0 + (x1 - x0) * i / 8)) $((y0 + (y1 - y0) * i / 8)) sleep 0.05
  done
  xdotool mouseup 1
  sleep 0.2
}
# Counts the pixels of box x0 y0 x1 y1 in NAME whose colour passes a test:
#   bright   near white (text)       purple / green   a side's tint   dark   the background
count() { pixels count window "$tmp/$1.ppm" "$2" "$3" "$4" "$5" "$6"; }
# Grabs NAME every second until box holds MIN pixels of KIND (at most SECONDS).
wait_for() {
  local name=$1 kind=$2 min=$3 secs=$4 i
  shift 4
  for ((i = 0; i < secs; ++i)); do
    grab "$name"
    (($(count "$name" "$@" "$kind") >= min)) && return 0
    sleep 1
  done
}
# Fails unless box holds at least MIN pixels of KIND.
expect() {
  local name=$1 what=$2 kind=$3 min=$4 x0=$5 y0=$6 x1=$7 y1=$8
  local n
  n="$(count "$name" "$x0" "$y0" "$x1" "$y1" "$kind")"
  ((n >= min)) || fail "$what: $n $kind pixels in ($x0,$y0)-($x1,$y1) of $name.png, wanted $min"
  echo "e2e: $what ok ($n $kind pixels)"
}
# Fails when box holds more than MAX pixels of KIND.
expect_few() {
  local name=$1 what=$2 kind=$3 max=$4 x0=$5 y0=$6 x1=$7 y1=$8
  local n
  n="$(count "$name" "$x0" "$y0" "$x1" "$y1" "$kind")"
  ((n <= max)) || fail "$what: $n $kind pixels in ($x0,$y0)-($x1,$y1) of $name.png, wanted at most $max"
  echo "e2e: $what ok ($n $kind pixels)"
}
# Waits up to SECONDS for PATTERN in a log.
wait_log() {
  local file=$1 pattern=$2 secs=$3 i
  for ((i = 0; i < secs * 5; ++i)); do
    grep -q -- "$pattern" "$file" 2>/dev/null && return 0
    sleep 0.2
  done
  fail "\"$pattern\" did not appear in $(basename "$file") within ${secs}s"
}

start_game() {  # $1: log name
  "$game" --profile player --server "$server" --window 540x960 --seed 11 --no-ads >"$tmp/$1.log" 2>&1 &
  game_pid=$!
  pids+=("$game_pid")
  find_window
  wait_for title bright 40 30 "${rate[@]}"  # the opening fade
  sleep 2                                   # and the logo
}
stop_game() {
  kill "$game_pid" 2>/dev/null || true
  wait "$game_pid" 2>/dev/null || true
}
start_bot() {  # $1: log name
  "$game" --headless --bot --matches 1 --profile bot --server "$server" --seed 12 --no-ads >"$tmp/$1.log" 2>&1 &
  pids+=($!)
}

# Design places of what is checked and pressed (the Title and Main layouts).
rate=($(wx 440) $(wy 1760) $(wx 640) $(wy 1680))     # the rate label "1500"
start=($(wx 540) $(wy 840))                             # START
seek0=($(wx 110) $(wy 130))                             # the seek bar's left end
seek1=($(wx 990) $(wy 130))                             # and its right end
tutorial=($(wx 570) $(wy 420) $(wx 760) $(wy 380))     # the HOW TO button's caption
# Main screen (board origin at world (0, 0.45), 192 px a unit, cells 0.64 apart).
mine=(24 437 516 683)                                   # board rows 0 ... 3, the local side's at the start
board=(24 190 516 683)                                  # the whole board
banner=($(wx 340) $(wy 1790) $(wx 740) $(wy 1590))      # the turn banner under the clock
pass=($(wx 930) $(wy 90))                               # Pass
passYes=($(wx 360) $(wy 830))                           # the pass view's Pass
result=($(wx 140) $(wy 1300) $(wx 940) $(wy 1020))      # the result word
resultTitle=($(wx 330) $(wy 710))                       # the result view's Title
hand0=($(wx 233) $(wy 432))                             # hand slot 0
# Where a drag must end for a piece's reference cell to land on (row, col).
drop_at() { python3 -c "
r, c = $1, $2
snap = lambda k: (k + (0.15 if k >= 0 else -0.15)) * 0.64 - 2.24
x, y = snap(c), snap(r - 3) + 0.45
print(round((540 + 192 * x) / 2), round(960 - (960 + 192 * y) / 2))"; }

# Pixels of box that differ between two grabs.
changed() { pixels changed "$tmp/$1.ppm" "$tmp/$2.ppm" "$3" "$4" "$5" "$6"; }

# --- first run -------------------------------------------------------------------------
start_game game1
grab title1
expect title1 "Title rate label" bright 40 "${rate[@]}"
expect_few title1 "tutorial button hidden on a first run" bright 5 "${tutorial[@]}"
click "${start[@]}"
wait_for movie1 dark 400000 20 0 0 540 960
sleep 1
grab movie1
expect movie1 "tutorial movie view" dark 100000 0 0 540 960
# Dragging the seek bar to its end ends the tutorial, which starts the game.
drag "${seek0[@]}" "${seek1[@]}"
# Well before the 27 s clip could have ended by itself.
wait_for main1 bright 300 8 $(wx 180) $(wy 1000) $(wx 900) $(wy 880)
echo "e2e: first run reached the Main screen"

expect main1 "matchmaking text" bright 300 $(wx 180) $(wy 1000) $(wx 900) $(wy 880)
# Only now the opponent: a bot already waiting would be met at once, before the
# search could be seen.
start_bot bot1

# The bot (after its own first-run tutorial) meets us; after the versus
# intro the board and the banner are up.
wait_for match1 purple 2000 120 "${mine[@]}"
wait_for match1 bright 200 30 "${banner[@]}"  # the intro is over: the first banner shows
expect match1 "board: own territory" purple 2000 "${mine[@]}"
expect match1 "board: grid and sides" green 2000 "${board[@]}"
expect match1 "turn banner" bright 200 "${banner[@]}"

# One placement: hand piece 0 onto row 0 (a few targets, as the shape may not fit the first).
placed=0
for attempt in $(seq 1 24); do
  grab before
  read -r tx ty <<<"$(drop_at $(((attempt - 1) % 3)) $((1 + (attempt - 1) / 3 % 6)))"
  drag "${hand0[@]}" "$tx" "$ty"
  sleep 1
  grab after
  if (($(changed before after "${mine[@]}") > 600)); then placed=1; break; fi
  sleep 1  # not our turn yet, or the piece did not fit there
done
((placed)) || fail "no piece could be placed on row 0"
cp "$tmp/after.png" "$tmp/placed1.png"
echo "e2e: a piece was placed (attempt $attempt)"

# Pass every turn until the result shows.
for _ in $(seq 1 150); do
  grab now
  (($(count now "${result[@]}" bright) > 1500)) && break
  click "${pass[@]}"
  sleep 0.5
  click "${passYes[@]}"
  sleep 1
done
grab result1
expect result1 "result text" bright 1500 "${result[@]}"
sleep 2
click "${resultTitle[@]}"
sleep 3
grab back1
expect back1 "back on the Title screen" bright 40 "${rate[@]}"
n="$(changed title1 back1 "${rate[@]}")"
((n > 30)) || fail "the rate label did not change after the result ($n pixels)"
echo "e2e: rating changed after the result"
stop_game

# --- second run: the tutorial has been seen ----------------------------------------------
start_game game2
grab title2
expect title2 "Title rate label" bright 40 "${rate[@]}"
expect title2 "tutorial button shown" bright 30 "${tutorial[@]}"
click "${start[@]}"
wait_for main2 bright 300 30 $(wx 180) $(wy 1000) $(wx 900) $(wy 880)
expect main2 "straight into matchmaking" bright 300 $(wx 180) $(wy 1000) $(wx 900) $(wy 880)
start_bot bot2
wait_for match2 purple 2000 60 "${mine[@]}"
wait_for match2 bright 200 30 "${banner[@]}"
expect match2 "second match: board" purple 2000 "${mine[@]}"
expect match2 "second match: banner" bright 200 "${banner[@]}"
stop_game
echo "e2e: all checks passed"
