// The web copy with nobody else: a match against the computer plays to its
// result in the page after the room server has gone; and two pages that have
// finished an online match play the same opponent again through REMATCH, the
// former guest moving first.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { openGame, startRooms, startBrowser, waitFrames } from './harness.mjs';
import { env, build, site, state, pressForBot, tapNode } from './shared.mjs';


test('a match against the computer plays to its result with the room server stopped', async () => {
  // A server of its own, stopped once the page is up: the page has nobody to reach.
  const rooms = await startRooms(path.join(build, 'server/linefront-rooms'), site);
  const { page, lines } = await openGame(env.chromium.browser, rooms.url + '?profile=alone');
  await rooms.stop();
  // A first run plays the tutorial clip first; the bot skips it, then plays the computer.
  // A tap before the Title takes taps (its logo still fading in on a slow
  // machine) is lost: tap again until the clip starts.
  const clipStarted = () => page.evaluate(() => (Module.lfVideoFrames || 0) >= 1);
  for (let i = 0; i < 30 && !(await clipStarted()); ++i) {
    await waitFrames(page, 120);
    if (!(await clipStarted())) await tapNode(page, 'ComputerButton');
  }
  await page.waitForFunction(() => (Module.lfVideoFrames || 0) >= 1, { timeout: 60000 });
  // The page's bot plays the player's side (and skips the first-run tutorial) with the real pointer.
  await page.evaluate(() => Module._lf_web_start_bot(1, 1));
  try {
    await pressForBot(page, () => JSON.parse(UTF8ToString(Module._lf_web_state())).played >= 1, { limitMs: 600000 });
  } catch (e) {
    throw new Error(`${e.message}: ${JSON.stringify(await state(page))}\n${lines.slice(-40).join('\n')}`);
  }
  const s = await state(page);
  assert.ok(['Win', 'Lose', 'Draw'].includes(s.result), `result ${s.result}\n${lines.slice(-40).join('\n')}`);
  assert.ok(lines.some((l) => l.includes('a match against Computer (')), lines.slice(-40).join('\n'));
  // Nothing online was counted: the rating stays.
  assert.equal(s.rate, '1500');
  await page.close();
});

test('two pages finish an online match and rematch: offer, accept, the sides swapped', async () => {
  // Sent to the page as source: no closure over a count.
  const playedTwo = () => JSON.parse(UTF8ToString(Module._lf_web_state())).played >= 2;
  const a = await openGame(env.chromium.browser, env.rooms.url + '?profile=ra&bot=1&pointer=page&matches=2&rematch=1');
  const aDone = pressForBot(a.page, playedTwo);
  // a waits in its room (the master) before b comes.
  await a.page.waitForFunction(() => JSON.parse(UTF8ToString(Module._lf_web_state())).inRoom, { timeout: 300000 });
  // A browser of its own for b: a page behind another in one browser gets no animation frames.
  const other = await startBrowser();
  const b = await openGame(other.browser, env.rooms.url + '?profile=rb&bot=1&pointer=page&matches=2&rematch=1');
  await Promise.all([aDone, pressForBot(b.page, playedTwo)]);
  const log = (p) => p.lines.join('\n');
  // The master offered, the guest accepted, and the former guest made the new room.
  assert.match(log(a), /rematch agreed; this copy joins the new room/, log(a).slice(-3000));
  assert.match(log(b), /rematch agreed; this copy makes the new room/, log(b).slice(-3000));
  assert.ok(a.lines.some((l) => l.includes('joining the rematch lounge')), 'a never joined the lounge');
  assert.ok(b.lines.some((l) => l.includes('joining the rematch lounge')), 'b never joined the lounge');
  // Two results each: the match and the rematch.
  for (const p of [a, b]) assert.equal(p.lines.filter((l) => /bot: match \d of 2/.test(l)).length, 2, log(p).slice(-3000));
  await a.page.close();
  await other.close();
});
