#!/usr/bin/env bash
# linefront --screenshot under Xvfb with Mesa: the PNG has the window's size
# and the Title screen's ink, and --window changes the size (letterboxed).
# Args: build dir, source dir.
set -euo pipefail
build="$1"
game="$build/app/linefront"
[[ -x "$game" ]] || { echo "media_screenshot: $game is not built" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work"  # the profile's settings store goes here, not into the real home
export LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy
# Sanitizer builds: the X client libraries that SDL loads at run time leak a
# few bytes and are unloaded again when the window goes, before the leak check
# at exit, so those leaks can be neither attributed nor suppressed. The leak
# check is off for these windowed runs only; the other checks stay on (the
# window tests, which keep SDL up until exit, do check leaks).
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

run() {
  if [[ -n "${DISPLAY:-}" ]]; then "$@"; else xvfb-run -a -s "-screen 0 1280x1024x24" "$@"; fi
}

# Prints "WIDTH HEIGHT INKED" of a PNG: its size and the share of pixels that are not near black.
png_stats() {
  python3 - "$1" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
pos, idat, w, h, ctype = 8, b"", 0, 0, 0
while pos < len(data):
    n, kind = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + n]
    if kind == b"IHDR":
        w, h, depth, ctype = struct.unpack(">IIBB", body[:10])
    elif kind == b"IDAT":
        idat += body
    pos += 12 + n
bpp = 4 if ctype == 6 else 3
raw = zlib.decompress(idat)
stride = w * bpp
prev = bytearray(stride)
inked = 0
for y in range(h):
    f = raw[y * (stride + 1)]
    line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        a = line[i - bpp] if i >= bpp else 0
        b = prev[i]
        c = prev[i - bpp] if i >= bpp else 0
        if f == 1: line[i] = (line[i] + a) & 255
        elif f == 2: line[i] = (line[i] + b) & 255
        elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    for x in range(0, stride, bpp):
        if max(line[x:x + 3]) > 60: inked += 1
    prev = line
print(w, h, round(inked / float(w * h), 3))
PY
}

run "$game" --frames 60 --screenshot "$work/title.png" --profile e2e_media > "$work/log.txt" 2>&1 || {
  cat "$work/log.txt" >&2; echo "media_screenshot: the game failed" >&2; exit 1; }
read -r w h inked < <(png_stats "$work/title.png")
echo "title.png: ${w}x${h}, inked $inked"
[[ "$w" == 540 && "$h" == 960 ]] || { echo "media_screenshot: expected 540x960" >&2; exit 1; }
python3 -c "import sys; sys.exit(0 if $inked > 0.02 else 1)" || { echo "media_screenshot: the frame is blank" >&2; exit 1; }

run "$game" --frames 5 --window 600x800 --screenshot "$work/wide.png" --profile e2e_media > "$work/log2.txt" 2>&1 || {
  cat "$work/log2.txt" >&2; exit 1; }
read -r w h inked < <(png_stats "$work/wide.png")
echo "wide.png: ${w}x${h}, inked $inked"
[[ "$w" == 600 && "$h" == 800 ]] || { echo "media_screenshot: --window 600x800 was not honoured" >&2; exit 1; }
