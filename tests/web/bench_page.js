// The benchmark page in headless Chromium: the game plays its splash,
// title and a stretch of a round with held keys, and the page reports
// what each frame call cost, by screen, as one JSON object.
//   node tests/web/bench_page.js SITE_DIR [PLAY_SECONDS]
'use strict';
const { launch } = require('./chromium.js');
const { serve } = require('./serve.js');

const [siteDir, seconds] = process.argv.slice(2);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function main() {
  let server;
  const port = await new Promise((resolve) => {
    server = serve(siteDir, 0, (s, p) => resolve(p));
  });
  const chromium = await launch();
  try {
    const page = await chromium.browser.newPage();
    await page.goto(`http://127.0.0.1:${port}/play/bench.html`, { waitUntil: 'load' });
    const frame = page.frames().find((f) => f.url().includes('index.html'));
    await frame.waitForFunction(() => window.kirruvat && window.kirruvat.firstFrameAt !== null, { timeout: 10000 });
    await frame.evaluate(() => {
      const box = document.getElementById('kv-error');
      if (box.open) document.getElementById('kv-error-ok').click();
    });
    await frame.click('#kv-start');
    await sleep(6000);  // the splash and the title's swirl
    await frame.waitForFunction(() => Module._kv_watch(0) === 2, { timeout: 20000 });
    await sleep(3000);
    await page.keyboard.down('Space');
    await frame.waitForFunction(() => Module._kv_watch(0) === 5, { timeout: 10000 });
    await page.keyboard.up('Space');
    const keys = ['ArrowRight', 'ArrowDown', 'ArrowLeft', 'ArrowUp'];
    const end = Date.now() + 1000 * Number(seconds || 15);
    for (let i = 0; Date.now() < end; i++) {
      await page.keyboard.down(keys[i % 4]);
      await sleep(700);
      await page.keyboard.up(keys[i % 4]);
    }
    console.log(JSON.stringify(await page.evaluate(() => window.frameCosts())));
  } finally {
    await chromium.close();
    server.close();
  }
}

main().catch((e) => {
  console.error(e.stack || e);
  process.exit(1);
});
