// relay_ws.js: the Node.js peer of relay_compare.sh, on the `ws` package from
// npm (relay_ws_setup.sh installs it into bench/node/). The two clients of
// /room/<n> are paired and every message of one is sent to the other.
//
//   node bench/relay_ws.js 7802
'use strict';
const path = require('path');
const { WebSocketServer } = require(path.join(__dirname, 'node', 'node_modules', 'ws'));

const port = Number(process.argv[2] || 7802);
const waiting = new Map();
const wss = new WebSocketServer({ host: '127.0.0.1', port, perMessageDeflate: false, maxPayload: 1 << 20 });

wss.on('connection', (ws, req) => {
  const room = req.url;
  const other = waiting.get(room);
  if (other) {
    waiting.delete(room);
    ws.peer = other;
    other.peer = ws;
  } else {
    waiting.set(room, ws);
  }
  ws.on('message', (data) => {
    if (ws.peer && ws.peer.readyState === 1) ws.peer.send(data, { binary: true });
  });
  ws.on('close', () => {
    if (waiting.get(room) === ws) waiting.delete(room);
  });
});
wss.on('listening', () => console.log(`listening on 127.0.0.1:${port}`));
process.on('SIGTERM', () => process.exit(0));
