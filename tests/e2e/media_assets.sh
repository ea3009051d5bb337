#!/usr/bin/env bash
# The asset generator is deterministic: two runs write the same bytes, and
# they match what the build put in the asset folder. Args: build dir, source dir.
set -euo pipefail
build="$1"
gen="$build/tools/gen_assets"
[[ -x "$gen" ]] || { echo "media_assets: $gen is not built" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$gen" "$work/a"
"$gen" "$work/b"
diff -r "$work/a" "$work/b" || { echo "media_assets: two runs differ" >&2; exit 1; }
count="$(find "$work/a" -name '*.png' | wc -l)"
[[ "$count" -eq 61 ]] || { echo "media_assets: expected 61 sprites, got $count" >&2; exit 1; }
for f in "$work"/a/*; do
  cmp -s "$f" "$build/share/linefront/assets/$(basename "$f")" || { echo "media_assets: $(basename "$f") differs from the build's" >&2; exit 1; }
done
# Sprites are stored deflate-compressed: together well under a megabyte (stored, they are over three).
png_bytes="$(find "$work/a" -name '*.png' -printf '%s\n' | awk '{s += $1} END {print s}')"
((png_bytes < 1000000)) || { echo "media_assets: the sprites take $png_bytes bytes: not compressed"; exit 1; }
