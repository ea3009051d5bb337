import { startRooms, startBrowser, openGame, waitFrames } from './harness.mjs';
const rooms = await startRooms('/work/wt/issue18/build/test/server/linefront-rooms', '/work/wt/issue18/build/web/site');
const { browser, close } = await startBrowser();
try {
  const { page } = await openGame(browser, rooms.url);
  await waitFrames(page, 90);
  for (const n of ['StartButton', 'RoomMatchButton', 'PasswordInput', 'OkButton'])
    console.log(n, JSON.stringify(await page.evaluate((n) => UTF8ToString(Module._lf_web_node_rect(allocateUTF8(n))), n)));
  console.log(await page.evaluate(() => UTF8ToString(Module._lf_web_state())));
} catch (e) { console.log('ERR', e.message); }
await close(); await rooms.stop();
