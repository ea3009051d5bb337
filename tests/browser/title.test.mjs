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

