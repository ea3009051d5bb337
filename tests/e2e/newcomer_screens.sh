#!/usr/bin/env bash
# A newcomer's screens through the real window (540 x 960, half the design
# size) under its own Xvfb, once with the effects on and once in light mode:
# every Title view (menu, name and password entry with typed text, skins, the
# gacha and its no-points popup, the tutorial movie with its Skip button) and
# every Main view (matchmaking, the versus intro, the match with the drag
# ghost, the pass view, the popup, the result with its summary). On each grab
# the contrast of every label the game reports is checked from the pixels
# (tests/tools/contrast_check.py), and the ghost's two tints, the opponent's
# last-move outline, the result summary and the Skip button are looked for at
# their known pixels. Labels are looked for in Japanese, the default language.
# Usage: newcomer_screens.sh BUILD_DIR SOURCE_DIR
set -euo pipefail

build="${1:?build dir}"
src="${2:?source dir}"
game="$build/app/linefront"
rooms="$build/server/linefront-rooms"
checker="$src/tests/tools/contrast_check.py"
[[ -x "$rooms" ]] || rooms="$(find "$build" -name linefront-rooms -type f -perm -u+x | head -n1)"
source "$src/tests/e2e/lib/window.bash"
window_begin newcomer Xvfb xdotool xwd xwdtopnm pnmtopng pnmcut python3
[[ -x "$game" && -x "$rooms" ]] || { echo "e2e: build linefront and linefront-rooms first" >&2; exit 1; }

W=540
H=960
start_xvfb
start_rooms

# --- helpers ---------------------------------------------------------------------
# Design pixels (1080 x 1920, y up) to window pixels.
wx() { echo $(($1 * W / 1080)); }
wy() { echo $(((1920 - $1) * H / 1920)); }
# A tap at design point (x, y).
tap() {
  xdotool mousemove --window "$win" "$(wx "$1")" "$(wy "$2")" sleep 0.05 mousedown 1 sleep 0.08 mouseup 1
  sleep "${3:-0.6}"
}
# Taps (x, y) until the label report names TEXT (a view opened), at most 6 times.
tap_until() {
  local text=$1 x=$2 y=$3 i j
  for ((i = 0; i < 4; ++i)); do
    tap "$x" "$y" 0.5
    for ((j = 0; j < 20; ++j)); do
      grep -qF -- "$text" "$report" 2>/dev/null && return 0
      sleep 0.25
    done
  done
  grep -qF -- "$text" "$report" 2>/dev/null || fail "$mode: tapping ($x, $y) never showed \"$text\""
}
# Taps (x, y) until the report no longer names TEXT (a view closed).
tap_away() {
  local text=$1 x=$2 y=$3 i j
  for ((i = 0; i < 4; ++i)); do
    tap "$x" "$y" 0.5
    for ((j = 0; j < 16; ++j)); do
      grep -qF -- "$text" "$report" 2>/dev/null || { sleep 1; return 0; }
      sleep 0.25
    done
  done
  fail "$mode: tapping ($x, $y) never closed \"$text\""
}
# Waits for the label report to name TEXT (the screen has settled there), then
# grabs NAME and checks every reported label's contrast on it.
shot() {
  local name=$1 text=$2 settle=${3:-0.6} i
  for ((i = 0; i < 40; ++i)); do
    grep -qF -- "$text" "$report" 2>/dev/null && break
    sleep 0.25
  done
  grep -qF -- "$text" "$report" 2>/dev/null || fail "$name: \"$text\" is not shown"
  sleep "$settle"  # a full report written after the last fade step
  grab "$name"
  cp "$report" "$tmp/$name.labels"
  python3 "$checker" "$tmp/$name.ppm" "$tmp/$name.labels" "$mode/$name" >"$tmp/$name.contrast" 2>&1 ||
    { cat "$tmp/$name.contrast" >&2; fail "$mode/$name: a label is below the contrast floor"; }
  echo "e2e: $mode/$name: $(grep -c ' ok ' "$tmp/$name.contrast") labels at or above the floor"
}
# Pixels of box (design x0 y0 x1 y1) on grab NAME whose colour passes a test.
count() { pixels count design "$tmp/$1.ppm" "$2" "$3" "$4" "$5" "$6"; }
expect() {  # NAME WHAT KIND MIN x0 y0 x1 y1
  local n
  n="$(count "$1" "$5" "$6" "$7" "$8" "$3")"
  ((n >= $4)) || fail "$mode/$1: $2: $n $3 pixels in ($5,$6)-($7,$8), wanted $4"
  echo "e2e: $mode/$1: $2 ok ($n $3 pixels)"
}
# Board cell (row, col) centre in design pixels, and a pointer that puts a
# held piece's reference cell there (the origin snaps three rows lower).
cell() { python3 -c "print(round(540 + 192 * (-2.24 + 0.64 * $2)), round(960 + 192 * (0.45 - 2.24 + 0.64 * $1)))"; }
aim() { python3 -c "
r, c = $1, $2
snap = lambda k: (k + (0.15 if k >= 0 else -0.15)) * 0.64 - 2.24
print(round(540 + 192 * snap(c)), round(960 + 192 * (snap(r - 3) + 0.45)))"; }
hand0=(233 432)
# Holds hand piece 0 with its reference cell over (row, col), grabs NAME, lets go.
hold_and_grab() {
  local ax ay
  read -r ax ay <<<"$(aim "$1" "$2")"
  xdotool mousemove --window "$win" "$(wx "${hand0[0]}")" "$(wy "${hand0[1]}")" sleep 0.05 mousedown 1 sleep 0.1
  xdotool mousemove --window "$win" "$(wx "${hand0[0]}")" "$(wy $((hand0[1] + 30)))" sleep 0.1
  xdotool mousemove --window "$win" "$(wx "$ax")" "$(wy "$ay")" sleep 0.5
  grab "$3"
  xdotool mouseup 1
  sleep 0.4
}

seed_store() {  # PROFILE LIGHT POINTS: a player who has seen the tutorial once
  python3 - "$XDG_DATA_HOME/linefront/$1/settings.db" "$2" "$3" <<'PY'
import os, sqlite3, sys
path, light, points = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
os.makedirs(os.path.dirname(path), exist_ok=True)
db = sqlite3.connect(path)
db.execute("CREATE TABLE IF NOT EXISTS kv(key TEXT PRIMARY KEY, type INTEGER, value)")
for k, v in (("TutorialPlayKey", 1), ("tutorial_1", 1), ("LightModeKey", light), ("PanelGachaPoint", points)):
    db.execute("INSERT OR REPLACE INTO kv(key, type, value) VALUES(?, 1, ?)", (k, v))
db.commit()
PY
}

run_mode() {  # LIGHT (1: effects on, 0: light mode)
  mode="effects$1"
  export XDG_DATA_HOME="$tmp/data$1"
  report="$tmp/labels$1.txt"
  rm -f "$report"
  seed_store player "$1" 1
  LINEFRONT_LABEL_REPORT="$report" "$game" --profile player --server "$server" --window ${W}x${H} --seed 21 \
    --no-ads >"$tmp/game$1.log" 2>&1 &
  game_pid=$!
  pids+=("$game_pid")
  find_window
  xdotool windowfocus --sync "$win" 2>/dev/null || xdotool windowfocus "$win" || true
  shot title "スタート"

  # Name entry with typed text.
  tap_until "プレイヤー名" 165 400
  for _ in 1 2 3 4; do
    tap 540 1000 0.4
    xdotool key --delay 30 End BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace \
      BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace
    xdotool type --delay 60 "Newcomer"
    sleep 1.2
    grep -qF "Newcomer" "$report" && break
  done
  shot name "Newcomer"
  tap_away "プレイヤー名" 540 780
  # Room password, typed (shown masked).
  tap_until "ルームのパスワード" 540 630
  tap 540 1000 0.4
  xdotool type --delay 60 "abc"
  shot password "ルームのパスワード"
  tap_away "ルームのパスワード" 730 790
  # Skins, the gacha with its OK, and the popup once the point is spent.
  tap_until "ガチャ（1ポイント）" 415 400
  shot skins "ガチャ（1ポイント）"
  tap 540 370 1
  shot gacha "新しいスキン！"
  tap_away "新しいスキン！" 540 540
  tap_until "ガチャポイントがありません" 540 370
  shot nopoints "ガチャポイントがありません"
  tap_away "ガチャポイントがありません" 540 820
  tap_away "ガチャ（1ポイント）" 540 190
  # The tutorial movie and its Skip button (top right).
  tap_until "遊び方の動画" 665 400
  shot movie "遊び方の動画"
  expect movie "Skip button caption" bright 40 850 1790 1030 1880
  tap_away "遊び方の動画" 940 1840

  # Main: matchmaking, then the bot meets us.
  tap 540 840 2
  shot matching "メニュー"
  "$game" --headless --bot --matches 1 --profile bot --server "$server" --seed 22 --no-ads >"$tmp/bot$1.log" 2>&1 &
  pids+=($!)
  shot intro "あなた" 0.1
  # The match: our first turn (the master moves first when we made the room).
  for _ in $(seq 60); do
    grep -qF "残りターン" "$report" && ! grep -qF " あなた" "$report" && break
    sleep 0.5
  done
  shot match "残りターン"

  # Hold a piece over an illegal cell (row 5): the ghost is red at the reference cell.
  read -r gx gy <<<"$(cell 5 3)"
  local placed=0 attempt n
  for attempt in $(seq 1 30); do
    hold_and_grab 5 3 ghost_bad
    (($(count ghost_bad $((gx - 20)) $((gy - 20)) $((gx + 20)) $((gy + 20)) illegal) > 100)) && break
    sleep 1  # not our turn yet
  done
  expect ghost_bad "red ghost on an illegal cell" illegal 100 $((gx - 20)) $((gy - 20)) $((gx + 20)) $((gy + 20))
  # Then row 0: the ghost turns cyan where the drop is taken, and the release places the piece.
  for attempt in $(seq 1 18); do
    local r=$(((attempt - 1) % 3)) c=$((1 + (attempt - 1) / 3 % 6))
    read -r gx gy <<<"$(cell $r $c)"
    hold_and_grab $r $c ghost_good
    n="$(count ghost_good $((gx - 20)) $((gy - 20)) $((gx + 20)) $((gy + 20)) legal)"
    cp "$tmp/ghost_good.png" "$tmp/ghost_try$attempt.png"
    echo "e2e: $mode: ghost at ($r, $c): $n cyan pixels"
    if ((n > 100)); then placed=1; break; fi
    sleep 0.6
  done
  ((placed)) || fail "$mode: no cyan ghost over row 0"
  expect ghost_good "cyan ghost on a legal cell" legal 100 $((gx - 20)) $((gy - 20)) $((gx + 20)) $((gy + 20))

  # The bot answers; its placement is outlined in gold for 1.5 s.
  local seen=0
  for _ in $(seq 1 80); do
    grab outline
    if (($(count outline 24 530 1056 1570 outline) > 40)); then seen=1; break; fi
    sleep 0.25
  done
  ((seen)) || fail "$mode: the opponent's last placement was never outlined"
  expect outline "last-move outline" outline 40 24 530 1056 1570

  # Pass view and the popup, then pass to the end.
  for _ in $(seq 20); do
    tap 930 90 0.8
    grep -qF "このターンをパスしますか？" "$report" && break
  done
  shot pass "このターンをパスしますか？"
  tap 720 830 0.8
  tap 150 90 0.8
  shot popup "Yes"
  tap 740 770 1
  for _ in $(seq 1 150); do
    grep -qF "Rating 1500" "$report" 2>/dev/null && break
    grep -qF "レート 1500" "$report" 2>/dev/null && break
    tap 930 90 0.4
    tap 360 830 1
  done
  shot result "1500 →"
  expect result "result summary" bright 100 60 820 1020 1020
  tap 330 710 3
  kill "$game_pid" 2>/dev/null || true
  wait "$game_pid" 2>/dev/null || true
}

for light in ${LF_E2E_MODES:-1 0}; do run_mode "$light"; done
echo "e2e: all checks passed"
