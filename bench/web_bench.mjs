// Figures of the web copy, served by linefront-rooms on loopback and drawn by
// headless Chromium (WebGL 2 on SwiftShader here):
//   - the compressed download of the first screen (what a browser that takes br fetches),
//   - navigation start to the first drawn frame (fresh profile, nothing cached),
//   - the Main screen's frame time with bloom (light mode) on and off.
//
//   scripts/build-web && node bench/web_bench.mjs [BUILD_DIR] [SITE_DIR]
import http from 'node:http';
import path from 'node:path';
import { startRooms, startBrowser, openGame, waitFrames } from '../tests/browser/harness.mjs';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..');
const build = path.resolve(root, process.argv[2] || 'build/release');
const site = path.resolve(root, process.argv[3] || 'build/web/site');

function served(port, file, encoding) {
  return new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port, path: '/' + file, headers: { 'Accept-Encoding': encoding } }, (res) => {
      let n = 0;
      res.on('data', (d) => { n += d.length; });
      res.on('end', () => resolve({ bytes: n, encoding: res.headers['content-encoding'] || 'identity' }));
    }).on('error', reject);
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function frameTimes(page, frames) {
  return page.evaluate((n) => new Promise((resolve) => {
    const gaps = [], steps = [];
    let last = performance.now();
    const tick = () => {
      const now = performance.now();
      gaps.push(now - last);
      steps.push(Module.lfStepMs || 0);
      last = now;
      if (gaps.length < n) requestAnimationFrame(tick);
      else resolve({ gap: gaps.reduce((a, b) => a + b) / n, step: steps.reduce((a, b) => a + b) / n });
    };
    requestAnimationFrame(tick);
  }), frames);
}

const rooms = await startRooms(path.join(build, 'server/linefront-rooms'), site);
const { browser, close } = await startBrowser();
try {
  let total = 0;
  console.log('first screen download (Accept-Encoding: br, gzip):');
  for (const f of ['index.html', 'linefront.js', 'linefront.wasm', 'linefront.data']) {
    const r = await served(rooms.port, f, 'br, gzip');
    total += r.bytes;
    console.log(`  ${f.padEnd(16)} ${(r.bytes / 1024).toFixed(0).padStart(6)} KiB (${r.encoding})`);
  }
  console.log(`  total            ${(total / 1048576).toFixed(2)} MiB`);

  const firsts = [];
  for (let i = 0; i < 5; ++i) {
    const ctx = await browser.createBrowserContext();
    const page = await ctx.newPage();
    await openGame(browser, `${rooms.url}?profile=first${i}`, { page });
    firsts.push(await page.evaluate(() => Module.lfFirstFrameMs));
    await ctx.close();
  }
  console.log(`navigation to first drawn frame: median ${median(firsts).toFixed(0)} ms (${firsts.map((x) => x.toFixed(0)).join(', ')})`);

  for (const bloom of [true, false]) {
    const ctx = await browser.createBrowserContext();
    const page = await ctx.newPage();
    const profile = bloom ? 'bloomon' : 'bloomoff';
    if (!bloom) {
      // Light mode off, through the Title screen's own switch; then wait for the store to reach IndexedDB.
      await openGame(browser, `${rooms.url}?profile=${profile}`, { page });
      await waitFrames(page, 90);
      const rect = await page.evaluate(() => UTF8ToString(Module._lf_web_node_rect(allocateUTF8('LightModeButton'))));
      const [x, y, w, h] = rect.split(' ').map(Number);
      await page.mouse.click(x + w / 2, y + h / 2);
      await page.waitForFunction(() => Module.lfSaved > 0 && !Module.lfDirty && !Module.lfSyncing);
    }
    await openGame(browser, `${rooms.url}?profile=${profile}&screen=Main&debug-start=1&no-ads`, { page });
    await waitFrames(page, 120);
    const t = await frameTimes(page, 300);
    console.log(`Main screen, bloom ${bloom ? 'on ' : 'off'}: ${t.gap.toFixed(2)} ms a frame (animation frames), ` +
                `${t.step.toFixed(2)} ms in the game's step`);
    await ctx.close();
  }
} finally {
  await close();
  await rooms.stop();
}
