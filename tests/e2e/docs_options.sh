#!/usr/bin/env bash
# The help of each program, its man page and the README tell of the same
# options: every long option of --help is in the generated man page and in
# README.md, and every server option in the shipped rooms.conf. Args: build dir, source dir.
set -euo pipefail
build="$(cd "$1" && pwd)"
src="$(cd "$2" && pwd)"
failures=0
for entry in "app/linefront:linefront.6.gz" "server/linefront-rooms:linefront-rooms.8.gz"; do
  prog="$build/${entry%%:*}"
  page="$build/packaging/man/${entry##*:}"
  [[ -f "$page" ]] || { echo "FAIL: no man page $page (help2man missing?)"; exit 1; }
  man_text="$(zcat "$page" | sed 's/\\-/-/g; s/\\f[BIRP]//g')"
  mapfile -t options < <("$prog" --help | grep -oE -- '--[a-z][a-z-]+' | sort -u)
  ((${#options[@]} > 5)) || { echo "FAIL: $prog --help lists too little"; exit 1; }
  for o in "${options[@]}"; do
    [[ "$o" == --help ]] && continue
    grep -qF -- "$o" <<<"$man_text" || { echo "FAIL: $o of $(basename "$prog") is not in its man page"; failures=$((failures + 1)); }
    grep -qF -- "\`$o" "$src/README.md" || { echo "FAIL: $o of $(basename "$prog") is not in README.md"; failures=$((failures + 1)); }
    if [[ "$prog" == *linefront-rooms && "$o" != --version && "$o" != --config ]]; then
      grep -qE "^# ${o#--} = " "$src/packaging/rooms.conf" ||
        { echo "FAIL: $o is not in packaging/rooms.conf"; failures=$((failures + 1)); }
    fi
  done
done
((failures == 0)) || exit 1
echo "docs_options: ok"
