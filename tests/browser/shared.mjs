// The set-up and helpers the browser test files share: one room server and
// one Chromium per file (files run in parallel), the page's state, pressing
// for the page's bot, a desktop copy as the opponent.
import { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import path from 'node:path';
import { startRooms, startBrowser } from './harness.mjs';

export const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
export const build = path.resolve(root, process.env.LF_BUILD || 'build/test');
export const site = path.resolve(root, process.env.LF_SITE || 'build/web/site');

export const env = {};
before(async () => {
  env.rooms = await startRooms(path.join(build, 'server/linefront-rooms'), site);
  env.chromium = await startBrowser();
});
after(async () => {
  await env.chromium?.close();
  await env.rooms?.stop();
});

export const state = (page) => page.evaluate(() => JSON.parse(UTF8ToString(Module._lf_web_state())));

// Presses what the page's bot asks for, with the real pointer (mouse, or touch), until done() holds.
export async function pressForBot(page, done, { touch = false, limitMs = 1200000 } = {}) {
  const until = Date.now() + limitMs;
  let pressed = 0;
  for (;;) {
    if (await page.evaluate(done)) return pressed;
    assert.ok(Date.now() < until, 'the page did not finish in time');
    // Put together here, not in the page: the page's policy allows no eval.
    const either = new Function(
      `return () => (window.Module && Module.lfPointer && Module.lfPointer.length) || (${done.toString()})()`)();
    const handle = await page.waitForFunction(either, { timeout: limitMs, polling: 'raf' });
    await handle.dispose();
    const step = await page.evaluate(() => Module.lfPointer && Module.lfPointer[0]);
    if (!step) continue;
    if (touch) {
      if (step.kind === 0) await page.touchscreen.touchStart(step.x, step.y);
      else if (step.kind === 1) await page.touchscreen.touchMove(step.x, step.y);
      else await page.touchscreen.touchEnd();
    } else {
      await page.mouse.move(step.x, step.y);
      if (step.kind === 0) await page.mouse.down();
      else if (step.kind === 2) await page.mouse.up();
    }
    await page.evaluate(() => Module.lfPointer.shift());
    ++pressed;
  }
}

// A desktop copy playing by itself against whoever it meets; resolves to its log when it exits.
export function nativeBot(profileDir, args = []) {
  const child = spawn(path.join(build, 'app/linefront'),
                      ['--headless', '--bot', '--matches', '1', '--profile', 'desktop', '--server',
                       `ws://127.0.0.1:${env.rooms.port}/`, ...args],
                      { env: { ...process.env, XDG_DATA_HOME: profileDir }, stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  child.stdout.on('data', (d) => { log += d; });
  child.stderr.on('data', (d) => { log += d; });
  return new Promise((resolve) => child.on('exit', (code) => resolve({ code, log })));
}

// A value of the desktop copy's store, or `fallback` when the key was never written (as the game reads it).
export function nativeStore(profileDir, key, fallback) {
  const db = path.join(profileDir, 'linefront/desktop/settings.db');
  const v = execFileSync('sqlite3', [db, `SELECT value FROM kv WHERE key = '${key}'`], { encoding: 'utf8' }).trim();
  return v === '' ? fallback : v;
}

// Taps the middle of a named node of the screen with the real pointer once it is there.
export async function tapNode(page, name, { touch = false } = {}) {
  const rect = await page.waitForFunction(
    (n) => { const r = UTF8ToString(Module._lf_web_node_rect(allocateUTF8(n))); return r ? r : false; },
    { timeout: 60000, polling: 'raf' }, name);
  const [x, y, w, h] = (await rect.jsonValue()).split(' ').map(Number);
  if (touch) await page.touchscreen.tap(x + w / 2, y + h / 2);
  else await page.mouse.click(x + w / 2, y + h / 2);
}

