// An invite link brings a friend's page into the same hidden room; the two
// pages play the match out, one by mouse and one by touch.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { openGame, waitFrames, shot } from './harness.mjs';
import { env, state, pressForBot, nativeBot, nativeStore, tapNode } from './shared.mjs';

// A new player opened on a link sees the tutorial first (a room match needs it
// watched once), then the invited room's view: here the clip is skipped.
async function pastTheTutorial(page, { touch = false } = {}) {
  await page.waitForFunction(() => (Module.lfVideoFrames || 0) > 0, { timeout: 30000 });
  await tapNode(page, 'SkipButton', { touch });
  await waitFrames(page, 90);  // the password view fades in
}

test('an invite link brings a second page into the same room, and the two play it out by mouse and by touch', async () => {
  const password = 'tea-party-' + process.pid;
  // The host was sent a link too; it types another password over it in the real input element.
  const a = await openGame(env.chromium.browser, env.rooms.url + '?profile=host#room=first-try');
  await waitFrames(a.page, 90);
  await pastTheTutorial(a.page);
  await tapNode(a.page, 'PasswordInput');
  await a.page.waitForFunction(() => document.activeElement && document.activeElement.id === 'lf-text');
  assert.equal(await a.page.evaluate(() => document.activeElement.value), 'first-try');
  await a.page.evaluate(() => document.activeElement.select());
  await a.page.keyboard.type(password);
  await waitFrames(a.page, 2);
  await tapNode(a.page, 'CopyInviteButton');
  await a.page.waitForFunction(() => Module.lfCopied);
  const link = await a.page.evaluate(() => Module.lfCopied);
  assert.equal(link, `${env.rooms.url}?profile=host#room=${password}`);

  // The friend's browser: its own storage, opened on the link (a fragment never reaches the server).
  const friend = await env.chromium.browser.createBrowserContext();
  const bPage = await friend.newPage();
  const b = await openGame(env.chromium.browser, link.replace('profile=host', 'profile=friend'), { touch: true, page: bPage });
  await waitFrames(b.page, 90);
  await pastTheTutorial(b.page, { touch: true });
  await tapNode(b.page, 'OkButton', { touch: true });
  await tapNode(a.page, 'OkButton');
  const inRoom = () => { const s = JSON.parse(UTF8ToString(Module._lf_web_state())); return s.screen === 'Main' && s.players === 2 ? s.room : false; };
  const ra = await (await a.page.waitForFunction(inRoom, { timeout: 60000 })).jsonValue();
  const rb = await (await b.page.waitForFunction(inRoom, { timeout: 60000 })).jsonValue();
  assert.equal(ra, rb, 'both pages are in one room');
  assert.ok(!env.rooms.log().includes(password), 'the password is never in the server log');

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
