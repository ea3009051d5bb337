// The web copy's Title screen, drawn by WebGL 2 in headless Chromium.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { openGame, waitFrames, shot } from './harness.mjs';
import { env, state, pressForBot, nativeBot, nativeStore, tapNode } from './shared.mjs';

test('the Title screen is drawn', async () => {
  const { page, lines } = await openGame(env.chromium.browser, env.rooms.url);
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


test('the first tap starts the title music in Web Audio, and START plays the tutorial clip through <video>', async () => {
  // Whatever the server's content policy refuses the page is noted (the page would run on without it).
  const watched = await env.chromium.browser.newPage();
  await watched.evaluateOnNewDocument(() => {
    window.lfRefused = [];
    document.addEventListener('securitypolicyviolation', (e) => window.lfRefused.push(`${e.violatedDirective} ${e.blockedURI}`));
  });
  const { page } = await openGame(env.chromium.browser, env.rooms.url + '?profile=firstrun', { page: watched });
  await waitFrames(page, 90);
  assert.match(await page.evaluate(() => Module.lfAudio.want && Module.lfAudio.want.path), /bgm_title\.wav$/);
  await tapNode(page, 'StartButton');
  await page.waitForFunction(() => Module.lfAudio.ctx.state === 'running', { timeout: 30000 });
  // The first START of a profile shows the tutorial clip; its frames come from the browser's decoder.
  await page.waitForFunction(() => (Module.lfVideoFrames || 0) >= 10, { timeout: 60000 });
  const src = await page.evaluate(() => Object.values(Module.lfVideos)[0].currentSrc);
  assert.match(src, /assets\/tutorial\.(webm|mp4)$/);
  assert.deepEqual(await page.evaluate(() => window.lfRefused), [], 'the content policy refused part of the page');
  await page.close();
});

test('a second finger is ignored: only the first finger presses', async () => {
  const { page } = await openGame(env.chromium.browser, env.rooms.url + '?profile=fingers', { touch: true });
  await waitFrames(page, 90);
  const rect = await page.evaluate(() => UTF8ToString(Module._lf_web_node_rect(allocateUTF8('StartButton'))));
  const [x, y, w, h] = rect.split(' ').map(Number);
  const start = { x: x + w / 2, y: y + h / 2 }, empty = { x: 30, y: 400 };
  const cdp = await page.createCDPSession();
  const touch = (type, points) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: points });
  // Finger 1 on an empty spot, finger 2 taps START, then finger 1 lifts away from it.
  await touch('touchStart', [{ ...empty, id: 1 }]);
  await touch('touchStart', [{ ...empty, id: 1 }, { ...start, id: 2 }]);
  await touch('touchEnd', [{ ...empty, id: 1 }]);
  await touch('touchEnd', []);
  await waitFrames(page, 30);
  assert.equal(await page.evaluate(() => Module.lfVideoFrames || 0), 0, 'the second finger pressed START');
  // One finger on START presses it (the first START of a profile shows the tutorial clip).
  await touch('touchStart', [{ ...start, id: 3 }]);
  await touch('touchEnd', []);
  await page.waitForFunction(() => (Module.lfVideoFrames || 0) > 0, { timeout: 30000 });
  await page.close();
});
