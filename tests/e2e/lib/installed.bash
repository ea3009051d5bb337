# Shared by the install_*.sh / package_*.sh tests (sourced; not a test itself):
# runs the game and the room server from an installed tree and checks that
# each found its data. Usage: source it, then
#   check_installed_programs GAME ROOMS DATA_DIR WORK
# GAME and ROOMS are the installed programs, DATA_DIR is where the game's data
# must have been found (<prefix>/share/linefront).

installed_fail() {
  echo "FAIL: $*"
  for f in "$INSTALLED_WORK"/*.log; do
    [[ -f "$f" ]] && { echo "--- $f"; tail -n 30 "$f"; }
  done
  exit 1
}

check_installed_programs() {
  local game="$1" rooms_bin="$2" data
  data="$(realpath "$3")"  # the programs see their own path with every link resolved
  INSTALLED_WORK="$4"
  local w="$INSTALLED_WORK"
  # Nothing outside the tree may serve: no system data folders, a private settings home.
  export XDG_DATA_DIRS="$w/no-such-dir"
  export XDG_DATA_HOME="$w/home"
  unset LINEFRONT_SERVER

  "$game" --version | grep -qx "linefront [0-9.]*" || installed_fail "linefront --version"
  "$rooms_bin" --version | grep -qx "linefront-rooms [0-9.]*" || installed_fail "linefront-rooms --version"

  "$rooms_bin" --listen 127.0.0.1:0 --port-file "$w/port" >"$w/rooms.log" 2>&1 &
  local rooms=$!
  local i
  for i in $(seq 1 200); do
    [[ -s "$w/port" ]] && break
    kill -0 "$rooms" 2>/dev/null || installed_fail "linefront-rooms exited at start"
    sleep 0.05
  done
  [[ -s "$w/port" ]] || installed_fail "linefront-rooms wrote no port"
  local port
  port="$(cat "$w/port")"
  curl -fsS "http://127.0.0.1:$port/healthz" >/dev/null || installed_fail "/healthz did not answer"

  # The game points at that server, so it never hosts one on the default port.
  "$game" --headless --frames 60 --no-ads --server "ws://127.0.0.1:$port" >"$w/game.log" 2>&1 ||
    installed_fail "linefront --headless --frames 60 failed"
  grep -qF "data folder $data" "$w/game.log" || installed_fail "the game did not take its data from $data"
  if grep -E "no assets|no privacy page|no sprite at|missing (sound|music)|cannot open" "$w/game.log"; then
    installed_fail "the game missed some of its data"
  fi
  [[ -f "$data/privacy-policy.html" && -f "$data/assets/tutorial.mp4" ]] || installed_fail "data files missing in $data"

  kill -TERM "$rooms"
  local rc=0
  wait "$rooms" || rc=$?
  ((rc == 0)) || installed_fail "linefront-rooms exited $rc on SIGTERM"
}
