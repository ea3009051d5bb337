// The web copy of the game in headless Chromium: drawn, playing a whole match
// with the real pointer against a desktop copy through linefront-rooms,
// keeping its store across a reload, joining by invite link, taking touches.
//
//   LF_BUILD=build/test LF_SITE=build/web/site node --test tests/browser/
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startRooms, startBrowser, openGame, waitFrames, shot } from './harness.mjs';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const build = path.resolve(root, process.env.LF_BUILD || 'build/test');
const site = path.resolve(root, process.env.LF_SITE || 'build/web/site');

let rooms, chromium;
before(async () => {
  rooms = await startRooms(path.join(build, 'server/linefront-rooms'), site);
  chromium = await startBrowser();
});
after(async () => {
  await chromium?.close();
  await rooms?.stop();
});

const state = (page) => page.evaluate(() => JSON.parse(UTF8ToString(Module._lf_web_state())));

// Presses what the page's bot asks for, with the real pointer (mouse, or touch), until done() holds.
async function pressForBot(page, done, { touch = false, limitMs = 600000 } = {}) {
  const until = Date.now() + limitMs;
  let pressed = 0;
  for (;;) {
    if (await page.evaluate(done)) return pressed;
    assert.ok(Date.now() < until, 'the page did not finish in time');
    const handle = await page.waitForFunction(
      (d) => (window.Module && Module.lfPointer && Module.lfPointer.length) || new Function('return ' + d)()(),
      { timeout: limitMs, polling: 'raf' }, done.toString());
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
function nativeBot(profileDir, args = []) {
  const child = spawn(path.join(build, 'app/linefront'),
                      ['--headless', '--bot', '--matches', '1', '--profile', 'desktop', '--server',
                       `ws://127.0.0.1:${rooms.port}/`, ...args],
                      { env: { ...process.env, XDG_DATA_HOME: profileDir }, stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  child.stdout.on('data', (d) => { log += d; });
  child.stderr.on('data', (d) => { log += d; });
  return new Promise((resolve) => child.on('exit', (code) => resolve({ code, log })));
}

function nativeStore(profileDir, key) {
  const db = path.join(profileDir, 'linefront/desktop/settings.db');
  return execFileSync('sqlite3', [db, `SELECT value FROM kv WHERE key = '${key}'`], { encoding: 'utf8' }).trim();
}

test('the Title screen is drawn', async () => {
  const { page, lines } = await openGame(chromium.browser, rooms.url);
  await waitFrames(page, 120);  // past the logo's fade-in
  const img = await shot(page);
  // The background is the Title's deep violet, not the clear colour; the START button's face is lighter.
  const bg = img.at(20, 400);
  assert.ok(bg[2] > bg[1] && bg[2] > 20 && bg[0] < 60, `background ${bg}`);
  const start = img.at(270, 540);
  assert.ok(start[0] + start[1] + start[2] > bg[0] + bg[1] + bg[2] + 60, `START ${start} vs ${bg}`);
  // The logo's white letters.
  let white = 0;
  for (let x = 40; x < 500; x += 4) if (Math.min(...img.at(x, 200)) > 200) ++white;
  assert.ok(white > 10, `logo ink ${white}`);
  assert.equal((await state(page)).screen, 'Title');
  assert.ok(!lines.some((l) => l.includes('error render')), lines.join('\n'));
  await page.close();
});

test('a whole match from the page against a desktop copy ends with the right result in both stores', async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'lf-desktop-'));
  try {
    const desktop = nativeBot(dir);
    const { page, lines } = await openGame(chromium.browser, rooms.url + '?bot=1&pointer=page&matches=1');
    const pressed = await pressForBot(page, () => JSON.parse(UTF8ToString(Module._lf_web_state())).played >= 1);
    assert.ok(pressed > 10, `only ${pressed} presses`);
    const { code, log } = await desktop;
    assert.equal(code, 0, log);
    const mine = await state(page);
    const theirs = /bot: match 1 of 1: (\w+)/.exec(log)?.[1];
    const want = { Win: ['Lose', '1515', '1485'], Lose: ['Win', '1485', '1515'], Draw: ['Draw', '1500', '1500'] };
    assert.ok(want[mine.result], `page result ${mine.result}\n${lines.join('\n')}`);
    assert.equal(theirs, want[mine.result][0]);
    await page.waitForFunction(() => Module.lfSaved > 0 && !Module.lfDirty && !Module.lfSyncing);
    assert.equal(mine.rate, want[mine.result][1]);
    assert.equal(nativeStore(dir, 'PlayerRateKey'), want[mine.result][2]);
    // The rating is still there after a reload (IndexedDB).
    await page.reload({ waitUntil: 'load' });
    await page.waitForFunction(() => window.Module && Module.lfFrames >= 1, { timeout: 180000 });
    assert.equal((await state(page)).rate, want[mine.result][1]);
    await page.close();
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

// Taps the middle of a named node of the screen with the real pointer once it is there.
async function tapNode(page, name, { touch = false } = {}) {
  const rect = await page.waitForFunction(
    (n) => { const r = UTF8ToString(Module._lf_web_node_rect(allocateUTF8(n))); return r ? r : false; },
    { timeout: 60000, polling: 'raf' }, name);
  const [x, y, w, h] = (await rect.jsonValue()).split(' ').map(Number);
  if (touch) await page.touchscreen.tap(x + w / 2, y + h / 2);
  else await page.mouse.click(x + w / 2, y + h / 2);
}

test('an invite link brings a second page into the same room, and the two play it out by mouse and by touch', async () => {
  const password = 'tea-party-' + process.pid;
  const a = await openGame(chromium.browser, rooms.url + '?profile=host');
  await waitFrames(a.page, 90);
  await tapNode(a.page, 'RoomMatchButton');
  await waitFrames(a.page, 60);  // the view fades in
  await tapNode(a.page, 'PasswordInput');
  await a.page.waitForFunction(() => document.activeElement && document.activeElement.id === 'lf-text');
  await a.page.keyboard.type(password);
  await waitFrames(a.page, 2);
  await tapNode(a.page, 'CopyInviteButton');
  await a.page.waitForFunction(() => Module.lfCopied);
  const link = await a.page.evaluate(() => Module.lfCopied);
  assert.equal(link, `${rooms.url}?profile=host#room=${password}`);

  // The friend's browser: its own storage, opened on the link (a fragment never reaches the server).
  const friend = await chromium.browser.createBrowserContext();
  const bPage = await friend.newPage();
  const b = await openGame(chromium.browser, link.replace('profile=host', 'profile=friend'), { touch: true, page: bPage });
  await waitFrames(b.page, 90);
  await tapNode(b.page, 'OkButton', { touch: true });
  await tapNode(a.page, 'OkButton');
  const inRoom = () => { const s = JSON.parse(UTF8ToString(Module._lf_web_state())); return s.screen === 'Main' && s.players === 2 ? s.room : false; };
  const ra = await (await a.page.waitForFunction(inRoom, { timeout: 60000 })).jsonValue();
  const rb = await (await b.page.waitForFunction(inRoom, { timeout: 60000 })).jsonValue();
  assert.equal(ra, rb, 'both pages are in one room');
  assert.ok(!rooms.log().includes(password), 'the password is never in the server log');

  // Both play the match out: the host's finger is the mouse, the friend's a touchscreen.
  await a.page.evaluate(() => Module._lf_web_start_bot(1, 1));
  await b.page.evaluate(() => Module._lf_web_start_bot(1, 1));
  const played = () => JSON.parse(UTF8ToString(Module._lf_web_state())).played >= 1;
  const [pa, pb] = await Promise.all([pressForBot(a.page, played), pressForBot(b.page, played, { touch: true })]);
  assert.ok(pa > 10 && pb > 10, `presses ${pa} / ${pb}`);
  const sa = await state(a.page), sb = await state(b.page);
  const other = { Win: 'Lose', Lose: 'Win', Draw: 'Draw' };
  assert.equal(sb.result, other[sa.result], `${sa.result} / ${sb.result}`);
  await a.page.close();
  await friend.close();
});
