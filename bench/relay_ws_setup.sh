#!/usr/bin/env bash
# Installs the npm package `ws` into bench/node/ for relay_ws.js (node_modules
# is never committed). Needs node and npm (scripts/deps.sh lists them).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
mkdir -p "$here/node"
if [[ -f "$here/node/node_modules/ws/package.json" ]]; then
  echo "ws is installed: $(node -p "require('$here/node/node_modules/ws/package.json').version")"
  exit 0
fi
cd "$here/node"
npm install --no-audit --no-fund --no-package-lock
