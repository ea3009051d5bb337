// What every browser test shares: a linefront-rooms serving the web build on
// a free port, Debian's Chromium started headless on an empty profile and
// driven over the DevTools protocol (puppeteer-core; it never downloads a
// browser), and helpers to read the game's state from the page.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { PNG } from './png.mjs';

export function chromiumPath() {
  for (const p of ['/usr/bin/chromium', '/usr/bin/chromium-browser']) if (existsSync(p)) return p;
  return execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
}

// Resolves when `file` holds text (a child writes it), or fails when the child exits first.
function waitForFile(file, child, ms) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => { clearInterval(poll); reject(new Error(`no ${file} after ${ms} ms`)); }, ms);
    const poll = setInterval(() => {
      const text = existsSync(file) ? readFileSync(file, 'utf8').trim() : '';
      if (text || child.exitCode !== null) {
        clearInterval(poll);
        clearTimeout(timer);
        if (text) resolve(text);
        else reject(new Error(`${child.spawnargs[0]} exited with ${child.exitCode}`));
      }
    }, 20);
  });
}

// A room server with --web SITE on a free port; resolves to { url, port, stop, log }.
export async function startRooms(roomsBin, site, extra = []) {
  const dir = mkdtempSync(path.join(tmpdir(), 'lf-browser-'));
  const portFile = path.join(dir, 'port');
  const child = spawn(roomsBin, ['--listen', '127.0.0.1:0', '--port-file', portFile, '--web', site, ...extra],
                      { stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  child.stderr.on('data', (d) => { log += d; });
  const port = Number(await waitForFile(portFile, child, 15000));
  return {
    port, url: `http://127.0.0.1:${port}/`, dir,
    log: () => log,
    stop: async () => {
      if (child.exitCode === null) {
        const gone = new Promise((r) => child.once('exit', r));
        child.kill('SIGTERM');
        await gone;
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// Headless Chromium with WebGL 2 on SwiftShader and an empty profile of its own.
export async function startBrowser() {
  const profile = mkdtempSync(path.join(tmpdir(), 'lf-chromium-'));
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
                '--autoplay-policy=no-user-gesture-required'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: chromiumPath(), headless: true, args, userDataDir: profile,
                                           protocolTimeout: 180000 });
  const close = async () => { await browser.close(); rmSync(profile, { recursive: true, force: true }); };
  return { browser, close };
}

// Opens the game at url in a new page of w x h CSS pixels and waits for its first drawn frame.
export async function openGame(browser, url, { width = 540, height = 960, touch = false, page = null } = {}) {
  if (!page) page = await browser.newPage();
  const lines = [];
  page.on('console', (m) => lines.push(m.text()));
  page.on('pageerror', (e) => lines.push('pageerror: ' + e.message));
  await page.setViewport({ width, height, hasTouch: touch, isMobile: touch });
  const started = Date.now();
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForFunction(() => window.Module && Module.lfFrames >= 1, { timeout: 180000, polling: 'raf' });
  return { page, lines, readyMs: Date.now() - started };
}

// Waits until the game has stepped n more frames (the browser's animation frames).
export async function waitFrames(page, n) {
  const start = await page.evaluate(() => Module.lfFrames || 0);
  await page.waitForFunction((s, k) => (Module.lfFrames || 0) >= s + k, { timeout: 180000 }, start, n);
}

// A screenshot of the page, decoded: .at(x, y) is [r, g, b] at CSS pixel x, y.
export async function shot(page) {
  return PNG.decode(Buffer.from(await page.screenshot({ type: 'png' })));
}
