// A whole match played from the page with the real pointer against a desktop
// copy through linefront-rooms; both stores keep the result, and the page's
// survives a reload.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { openGame, waitFrames, shot } from './harness.mjs';
import { env, state, pressForBot, nativeBot, nativeStore, tapNode } from './shared.mjs';

test('a whole match from the page against a desktop copy ends with the right result in both stores', async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'lf-desktop-'));
  try {
    const desktop = nativeBot(dir);
    const { page, lines } = await openGame(env.chromium.browser, env.rooms.url + '?bot=1&pointer=page&matches=1');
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
    assert.equal(nativeStore(dir, 'PlayerRateKey', '1500'), want[mine.result][2]);
    // The rating is still there after a reload (IndexedDB).
    await page.reload({ waitUntil: 'load' });
    await page.waitForFunction(() => window.Module && Module.lfFrames >= 1, { timeout: 180000 });
    assert.equal((await state(page)).rate, want[mine.result][1]);
    await page.close();
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

