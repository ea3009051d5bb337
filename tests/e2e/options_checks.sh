#!/usr/bin/env bash
# Every bad value on either command line is refused before anything starts:
# a non-zero exit and a message that names the option and what is wrong.
# Good values (and --version, --config) are taken. Args: build dir, source dir.
set -uo pipefail
build="$(cd "$1" && pwd)"
GAME="$build/app/linefront"
ROOMS="$build/server/linefront-rooms"
work="$(mktemp -d "${TMPDIR:-/tmp}/linefront-options-XXXXXX")"
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/data"
unset LINEFRONT_SERVER LINEFRONT_ROOMS_CONFIG LINEFRONT_ROOMS_LOG_LEVEL
# A check that wrongly lets a server start must not take the default port of another test.
export LINEFRONT_ROOMS_LISTEN=127.0.0.1:0

# Fixtures: a certificate with its key, another key, and files that are no PEM at all.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 -subj /CN=localhost 2>/dev/null
openssl genrsa -out "$work/other-key.pem" 2048 2>/dev/null
echo "not a certificate" >"$work/junk.pem"
printf 'lissten = "127.0.0.1:0"\n' >"$work/misspelt.conf"
printf 'log-level = "loud"\n' >"$work/bad-level.conf"
printf 'listen = "127.0.0.1:0"\nlog-format = "json"\n' >"$work/good.conf"

failures=0
# expect CODE MESSAGE PROGRAM ARGS...: CODE "nonzero" for any failure.
expect() {
  local want="$1" message="$2"
  shift 2
  local out rc
  out="$(timeout 10 "$@" 2>&1 </dev/null)"
  rc=$?
  local ok=1
  if [[ "$want" == nonzero ]]; then ((rc != 0 && rc != 124)) || ok=0; else ((rc == want)) || ok=0; fi
  [[ -z "$message" ]] || grep -qF -- "$message" <<<"$out" || ok=0
  if ((ok == 0)); then
    echo "FAIL: $(basename "$1") ${*:2}"
    echo "  wanted exit $want and \"$message\"; got exit $rc:"
    sed 's/^/    /' <<<"$out" | head -n 8
    failures=$((failures + 1))
  fi
}

# --- the game ------------------------------------------------------------------------
expect 0 "linefront " "$GAME" --version
expect nonzero "--profile: a profile name is 1 to 32 of" "$GAME" --headless --frames 1 --profile "../other"
expect nonzero "--profile: a profile name is 1 to 32 of" "$GAME" --headless --frames 1 --profile "a b"
expect nonzero "--profile: a profile name is 1 to 32 of" "$GAME" --headless --frames 1 --profile "abcdefghijklmnopqrstuvwxyz0123456"
expect nonzero "--profile: a profile name is 1 to 32 of" "$GAME" --headless --frames 1 --profile ""
expect nonzero "--server: expected ws://HOST:PORT" "$GAME" --headless --frames 1 --server "http://example.org"
expect nonzero "--server: expected ws://HOST:PORT" "$GAME" --headless --frames 1 --server "ws://host:port"
expect nonzero "--window: expected WIDTHxHEIGHT" "$GAME" --headless --frames 1 --window 10x10
expect nonzero "--window: expected WIDTHxHEIGHT" "$GAME" --headless --frames 1 --window big
expect nonzero "--speed" "$GAME" --headless --frames 1 --speed 17
expect nonzero "--frames" "$GAME" --headless --frames -5
expect nonzero "--matches" "$GAME" --headless --frames 1 --bot --matches 0
expect nonzero "--seed" "$GAME" --headless --frames 1 --seed lots
expect nonzero "not expected: --verbose" "$GAME" --verbose
expect nonzero "--screen: Lobby not in {Title,Main}" "$GAME" --headless --frames 1 --screen Lobby
expect nonzero "--server: expected ws://HOST:PORT" env LINEFRONT_SERVER=rooms.example.org "$GAME" --headless --frames 1

# --- the room server -----------------------------------------------------------------
expect 0 "linefront-rooms " "$ROOMS" --version
expect nonzero "--log-level: verbose not in {trace,debug,info,warn,error,critical,off}" "$ROOMS" --log-level verbose
expect nonzero "--log-format: xml not in {text,json}" "$ROOMS" --log-format xml
expect nonzero "--tls-cert: File does not exist: $work/missing.pem" "$ROOMS" --tls-cert "$work/missing.pem" --tls-key "$work/key.pem"
expect nonzero "--tls-key: File does not exist: $work/missing.pem" "$ROOMS" --tls-cert "$work/cert.pem" --tls-key "$work/missing.pem"
expect nonzero "--tls-cert requires --tls-key" "$ROOMS" --tls-cert "$work/cert.pem"
expect nonzero "no start line" "$ROOMS" --listen 127.0.0.1:0 --tls-cert "$work/junk.pem" --tls-key "$work/key.pem"
expect nonzero "key values mismatch" "$ROOMS" --listen 127.0.0.1:0 --tls-cert "$work/cert.pem" --tls-key "$work/other-key.pem"
expect nonzero "--tls-key $work/junk.pem: " "$ROOMS" --listen 127.0.0.1:0 --tls-cert "$work/cert.pem" --tls-key "$work/junk.pem"
expect nonzero "--threads" "$ROOMS" --threads 0
expect nonzero "--idle-timeout-ms" "$ROOMS" --idle-timeout-ms 5
expect nonzero "--queue-bytes" "$ROOMS" --queue-bytes 10
expect nonzero "--rate" "$ROOMS" --rate -1
expect nonzero "--max-connections" "$ROOMS" --max-connections 0
expect nonzero "--port-file: no folder $work/nowhere" "$ROOMS" --port-file "$work/nowhere/port"
expect nonzero "not a loopback address" "$ROOMS" --listen 0.0.0.0:0
expect nonzero "expected ADDRESS:PORT" "$ROOMS" --listen nowhere
expect nonzero "$work/none.conf was not readable" "$ROOMS" --config "$work/none.conf"
expect nonzero "lissten" "$ROOMS" --config "$work/misspelt.conf"
expect nonzero "loud not in" "$ROOMS" --config "$work/bad-level.conf"
expect nonzero "loud not in" env LINEFRONT_ROOMS_LOG_LEVEL=loud "$ROOMS"
expect nonzero "--redis requires --public-url" "$ROOMS" --redis redis://127.0.0.1:6379
expect nonzero "--public-url requires --redis" "$ROOMS" --public-url ws://127.0.0.1:7750
expect nonzero "expected redis://HOST" "$ROOMS" --redis http://127.0.0.1:6379 --public-url ws://127.0.0.1:7750
expect nonzero "no password in the address" "$ROOMS" --redis redis://user:secret@127.0.0.1 --public-url ws://127.0.0.1:7750
expect nonzero "expected ws://HOST" "$ROOMS" --redis redis://127.0.0.1 --public-url 127.0.0.1:7750
expect nonzero "the port is a number" "$ROOMS" --listen 127.0.0.1:0 --redis redis://127.0.0.1:99999 --public-url ws://127.0.0.1:0
printf 'short\n' >"$work/short.key"
expect nonzero "fewer than 16 bytes" "$ROOMS" --listen 127.0.0.1:0 --redis redis://127.0.0.1 --public-url ws://127.0.0.1:0 --cluster-key-file "$work/short.key"
# The configuration file is read, and the command line wins over it.
expect 0 "" "$ROOMS" --config "$work/good.conf" --version
LINEFRONT_ROOMS_CONFIG="$work/misspelt.conf" expect nonzero "lissten" "$ROOMS"

# A file's settings are used (its JSON log shows it); the command line wins; the environment comes last.
started_on() {  # started_on EXPECTED_HOST ARGS...: the server starts and logs where it listens
  local host="$1"
  shift
  rm -f "$work/port"
  "$@" --port-file "$work/port" >"$work/run.log" 2>&1 &
  local pid=$! i
  for i in $(seq 1 200); do [[ -s "$work/port" ]] && break; kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  kill -TERM "$pid" 2>/dev/null
  wait "$pid"
  local rc=$?
  if ((rc != 0)) || ! grep -qF "listening on $host:" "$work/run.log" || { [[ "$*" == *good.conf* ]] && ! grep -q '^{"time"' "$work/run.log"; }; then
    echo "FAIL: $* did not start on $host (exit $rc)"
    sed 's/^/    /' "$work/run.log" | head -n 8
    failures=$((failures + 1))
  fi
}
started_on 127.0.0.1 "$ROOMS" --config "$work/good.conf"
started_on "[::1]" "$ROOMS" --config "$work/good.conf" --listen "[::1]:0"
started_on "[::1]" env LINEFRONT_ROOMS_LISTEN="[::1]:0" "$ROOMS"
started_on 127.0.0.1 env LINEFRONT_ROOMS_LISTEN="[::1]:0" "$ROOMS" --config "$work/good.conf"

((failures == 0)) || { echo "$failures option checks failed"; exit 1; }
echo "options_checks: ok"
