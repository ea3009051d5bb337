#!/usr/bin/env bash
# VS COMPUTER, the rematch offer on both copies and the Review screen through
# the real window (540 x 960) under Xvfb, in Japanese (the default) and in
# English (LanguageKey en): each grab's labels are checked against their
# background (tests/tools/contrast_check.py). The offer is between two
# windowed bots through linefront-rooms, each under an X server of its own:
# the master offers, the guest shows Accept and Decline for --answer-after
# seconds before it accepts. Grabs are kept in $LF_E2E_SHOTS when that is set.
# Usage: rematch_screens.sh BUILD_DIR SOURCE_DIR
set -euo pipefail

build="${1:?build dir}"
src="${2:?source dir}"
game="$build/app/linefront"
rooms="$build/server/linefront-rooms"
checker="$src/tests/tools/contrast_check.py"
[[ -x "$rooms" ]] || rooms="$(find "$build" -name linefront-rooms -type f -perm -u+x | head -n1)"
source "$src/tests/e2e/lib/window.bash"
window_begin rematch Xvfb xdotool xwd xwdtopnm pnmtopng pnmcut python3 sqlite3
[[ -x "$game" && -x "$rooms" ]] || { echo "e2e: build linefront and linefront-rooms first" >&2; exit 1; }
fail_tail=30

W=540
H=960
start_rooms
export XDG_DATA_HOME="$tmp/data"

# Waits until REPORT names TEXT, for at most SECONDS (default 60).
wait_label() {
  local report=$1 text=$2 i
  for ((i = 0; i < ${3:-60} * 5; ++i)); do
    grep -qF -- "$text" "$report" 2>/dev/null && return 0
    sleep 0.2
  done
  fail "the screen of $report never showed \"$text\""
}

# Grabs the window of DISPLAY $2 as NAME and checks every label of REPORT $3 on it.
check() {
  local name=$1 display=$2 report=$3
  DISPLAY="$display" find_window
  sleep 0.4  # a full report written after the last fade step
  DISPLAY="$display" grab "$name"
  cp "$report" "$tmp/$name.labels"
  python3 "$checker" "$tmp/$name.ppm" "$tmp/$name.labels" "$name" >"$tmp/$name.contrast" 2>&1 ||
    { cat "$tmp/$name.contrast" >&2; fail "$name: a label is below the contrast floor"; }
  echo "e2e: $name: $(grep -c ' ok ' "$tmp/$name.contrast") labels at or above the floor"
  [[ -z "${LF_E2E_SHOTS:-}" ]] || { mkdir -p "$LF_E2E_SHOTS"; cp "$tmp/$name.png" "$LF_E2E_SHOTS/"; }
}

# A profile made by a first run, with its language and rematches set.
profile() {
  local name=$1 lang=$2
  "$game" --headless --profile "$name" --no-ads --screen Title --frames 2 >"$tmp/$name-make.log" 2>&1 ||
    fail "the $name profile was not made"
  sqlite3 "$XDG_DATA_HOME/linefront/$name/settings.db" \
    "insert or replace into kv(key, type, value) values('RematchOffers', 1, 1);
     insert or replace into kv(key, type, value) values('TutorialPlayKey', 1, 1);
     insert or replace into kv(key, type, value) values('LanguageKey', 3, '$lang')"
}

# Starts a windowed copy on a new X server: sets $disp and $last_pid.
windowed() {
  local name=$1
  shift
  rm -f "$tmp/display"  # each X server names its own display
  start_xvfb
  disp="$DISPLAY"
  LINEFRONT_LABEL_REPORT="$tmp/$name.txt" "$game" --window ${W}x${H} --no-ads --profile "$name" "$@" \
    >"$tmp/$name.log" 2>&1 &
  last_pid=$!
  pids+=("$last_pid")
}

stop() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

run_lang() {
  local lang=$1 offered incoming first_turn computer="Computer (Normal)"
  if [[ "$lang" == en ]]; then
    offered="Rematch offered…" incoming="The opponent offers a rematch" first_turn="Turn 1 of"
  else
    offered="再戦を申し込みました…" incoming="相手から再戦の申し込みです" first_turn=' 1 / '
  fi

  # VS COMPUTER from the Title (design 390, 1060), up to the match with the computer's card.
  profile "solo-$lang" "$lang"
  windowed "solo-$lang"
  local solo=$last_pid solo_disp=$disp
  DISPLAY="$solo_disp" find_window
  wait_label "$tmp/solo-$lang.txt" "LANGUAGE:"
  local i
  for ((i = 0; i < 10; ++i)); do
    DISPLAY="$solo_disp" xdotool mousemove --window "$win" $((390 * W / 1080)) $(((1920 - 1060) * H / 1920)) \
      sleep 0.05 mousedown 1 sleep 0.08 mouseup 1
    sleep 1
    grep -qF -- "$computer" "$tmp/solo-$lang.txt" && break
  done
  wait_label "$tmp/solo-$lang.txt" "$computer"
  sleep 4  # past the versus intro, into the match
  check "computer-$lang" "$solo_disp" "$tmp/solo-$lang.txt"
  stop "$solo"

  # Two windowed bots: a makes the room (the master) and offers, b shows the offer for 20 s.
  profile "a-$lang" "$lang"
  profile "b-$lang" "$lang"
  windowed "a-$lang" --bot --matches 3 --server "$server" --think 0.1-0.3
  local a=$last_pid a_disp=$disp
  sleep 4  # a is in its room first
  windowed "b-$lang" --bot --matches 3 --server "$server" --think 0.1-0.3 --answer-after 20
  local b=$last_pid b_disp=$disp
  wait_label "$tmp/b-$lang.txt" "$incoming" 240
  wait_label "$tmp/a-$lang.txt" "$offered" 10
  check "offer-$lang" "$a_disp" "$tmp/a-$lang.txt"
  check "incoming-$lang" "$b_disp" "$tmp/b-$lang.txt"
  grep -qE -- "Accept|受ける" "$tmp/incoming-$lang.labels" || fail "b's offer shows no Accept"
  stop "$a"
  stop "$b"

  # The Review screen on the newest kept record of the match just played.
  local record
  record="$(ls -1 "$XDG_DATA_HOME/linefront/b-$lang/records/"*.jsonl | sort | tail -n1)"
  profile "review-$lang" "$lang"
  windowed "review-$lang" --replay "$record"
  local review=$last_pid
  wait_label "$tmp/review-$lang.txt" "$first_turn" 30
  check "review-$lang" "$disp" "$tmp/review-$lang.txt"
  stop "$review"
}

for lang in ${LF_E2E_LANGS:-ja en}; do run_lang "$lang"; done
echo "rematch_screens: ok"
