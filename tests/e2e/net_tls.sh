#!/usr/bin/env bash
# wss://: linefront-rooms with a certificate; two bots meet over TLS, trusting
# it through SSL_CERT_FILE; health and metrics still answer plain HTTP on the
# same port, and a plain WebSocket upgrade is refused.
set -euo pipefail
source "$(dirname "$0")/net_common.bash" "$1" "$2"
command -v openssl >/dev/null || { echo "no openssl: skipped"; exit 0; }

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=localhost" -addext "subjectAltName=DNS:localhost" \
  -keyout "$WORK/key.pem" -out "$WORK/cert.pem" >/dev/null 2>&1 || fail "openssl could not make a certificate"
start_server --tls-cert "$WORK/cert.pem" --tls-key "$WORK/key.pem"

[[ "$(curl -s "http://127.0.0.1:$PORT/healthz")" == ok ]] || fail "no plain /healthz on the TLS port"
[[ "$(curl -s --cacert "$WORK/cert.pem" "https://localhost:$PORT/healthz")" == ok ]] || fail "no /healthz over TLS"
code=$(curl -s -o /dev/null -w '%{http_code}' -H 'Connection: Upgrade' -H 'Upgrade: websocket' \
  -H 'Sec-WebSocket-Version: 13' -H 'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==' "http://127.0.0.1:$PORT/")
[[ "$code" == 403 ]] || fail "a plain WebSocket upgrade got $code, not 403"

export SSL_CERT_FILE="$WORK/cert.pem"
copy a --bot --matches 1 --server "wss://localhost:$PORT"
A=$LAST_PID
copy b --bot --matches 1 --server "wss://localhost:$PORT"
B=$LAST_PID
wait_exit 240 "$A" || fail "a did not finish over wss"
wait_exit 60 "$B" || fail "b did not finish over wss"
for n in a b; do grep -q '"kind":"result"' "$WORK/$n.jsonl" || fail "$n has no result"; done

# A copy that does not trust the certificate cannot connect: the network error view.
unset SSL_CERT_FILE
copy c --bot --server "wss://localhost:$PORT" --frames 600
wait_exit 60 "$LAST_PID" || true
grep -q 'bot: the popup shows the network error view' "$WORK/c.log" || fail "an untrusted certificate was accepted"
echo "ok"
