#!/usr/bin/env bash
# The Review screen through the real window (540 x 960) under its own Xvfb:
# `linefront --replay` on a recorded match shows its first turn, the Right
# and Left keys step it, and every label reads against its background
# (tests/tools/contrast_check.py on a grab). A cut record shows why it is
# refused, also with a readable label. The first run has nothing stored, so
# it reads in Japanese; then the profile chooses English (LanguageKey en).
# Usage: review_window.sh BUILD_DIR SOURCE_DIR
set -euo pipefail

build="${1:?build dir}"
src="${2:?source dir}"
game="$build/app/linefront"
checker="$src/tests/tools/contrast_check.py"
record="$src/tests/records/match_guest.jsonl"
source "$src/tests/e2e/lib/window.bash"
window_begin review Xvfb xdotool xwd xwdtopnm pnmtopng pnmcut python3 sqlite3
[[ -x "$game" ]] || { echo "e2e: build linefront first" >&2; exit 1; }

W=540
H=960
start_xvfb
export XDG_DATA_HOME="$tmp/data"

# Waits until the label report names TEXT, for at most 30 s.
wait_label() {
  for _ in $(seq 150); do
    grep -qF -- "$1" "$report" 2>/dev/null && return 0
    sleep 0.2
  done
  fail "$2: the screen never showed \"$1\""
}

# Runs the game on RECORD until it shows TEXT, grabs it as NAME and checks its labels.
open_review() {
  local name=$1 file=$2 text=$3
  report="$tmp/labels-$name.txt"
  LINEFRONT_LABEL_REPORT="$report" "$game" --window ${W}x${H} --no-ads --replay "$file" >"$tmp/$name.log" 2>&1 &
  game_pid=$!
  pids+=("$game_pid")
  find_window
  wait_label "$text" "$name"
}

check_labels() {
  grab "$1"
  python3 "$checker" "$tmp/$1.ppm" "$report" "$1" || fail "$1: a label does not read against its background"
}

open_review whole-ja "$record" "1 / 30手目"
check_labels whole-ja
grep -qF "振り返り" "$report" || fail "the Review screen's title is not in Japanese"
kill "$game_pid"
wait "$game_pid" 2>/dev/null || true
sqlite3 "$XDG_DATA_HOME/linefront/default/settings.db" \
  "insert or replace into kv(key, type, value) values('LanguageKey', 3, 'en')" || fail "English was not chosen"

open_review whole "$record" "Turn 1 of 30"
check_labels whole
xdotool key --window "$win" Right
wait_label "Turn 2 of 30" "Right key"
xdotool key --window "$win" Right
wait_label "Turn 3 of 30" "Right key"
xdotool key --window "$win" Left
wait_label "Turn 2 of 30" "Left key"
check_labels stepped
kill "$game_pid"
wait "$game_pid" 2>/dev/null || true

head -c 3000 "$record" >"$tmp/cut.jsonl"
open_review cut "$tmp/cut.jsonl" "This record cannot be reviewed"
check_labels cut
grep -qF "the record is cut" "$report" || fail "the cut record's reason is not on screen"
grep -qF "this record cannot be reviewed" "$tmp/cut.log" || fail "the cut record's reason is not logged"
echo "review_window: ok"
