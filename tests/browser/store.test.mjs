// The settings store of the page: SQLite in IndexedDB. A store that fails its
// check is moved aside (kept) and the page starts with defaults; the privacy
// page opens in a tab of its own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openGame, waitFrames } from './harness.mjs';
import { env, state, tapNode } from './shared.mjs';

test('a store that fails its check is moved aside, kept, and the page starts with defaults', async () => {
  const ctx = await env.chromium.browser.createBrowserContext();
  const page = await ctx.newPage();
  const { lines } = await openGame(env.chromium.browser, env.rooms.url + '?profile=broken', { page });
  await waitFrames(page, 10);
  // Garbage where the database was, written back to IndexedDB by the page itself.
  const saved = await page.evaluate(() => Module.lfSaved || 0);
  await page.evaluate(() => {
    FS.writeFile('/persist/linefront/broken/settings.db', 'this is not a database '.repeat(200));
    Module.lfDirty = true;
  });
  await page.waitForFunction((n) => Module.lfSaved > n && !Module.lfDirty && !Module.lfSyncing, {}, saved);
  lines.length = 0;
  await page.reload({ waitUntil: 'load' });
  await page.waitForFunction(() => window.Module && Module.lfFrames >= 1, { timeout: 180000 });
  const files = await page.evaluate(() => FS.readdir('/persist/linefront/broken'));
  const aside = files.filter((f) => /^settings\.db\.corrupt-\d+$/.test(f));
  assert.equal(aside.length, 1, files.join(' '));
  const kept = await page.evaluate((f) => FS.readFile('/persist/linefront/broken/' + f, { encoding: 'utf8' }), aside[0]);
  assert.ok(kept.startsWith('this is not a database'), 'the bad file is kept as it was');
  assert.equal((await state(page)).rate, '1500');
  assert.ok(lines.some((l) => l.includes('moved aside')), lines.join('\n'));
  await ctx.close();
});

test('the privacy page opens in a new tab', async () => {
  const { page } = await openGame(env.chromium.browser, env.rooms.url);
  await waitFrames(page, 90);
  const opened = env.chromium.browser.waitForTarget((t) => t.url().endsWith('/privacy-policy.html'), { timeout: 30000 });
  await tapNode(page, 'PrivacyPolicyButton');
  const tab = await opened;
  assert.notEqual(await tab.page(), page);
  assert.equal(page.url(), env.rooms.url);
  await page.close();
});
