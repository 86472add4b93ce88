// The time to the game's first frame as a player's browser sees it: on
// this machine's loopback and through an emulated 4 Mbit/s link (CDP
// network emulation, 40 ms round trip), each from an empty cache, served
// by kirruvat-ranking as it is deployed (gzip). A figure, not a test.
//   node tests/web/first_frame.js SITE_DIR NATIVE_BUILD [RUNS]
'use strict';
const path = require('path');
const { launch } = require('./chromium.js');
const { startRanking } = require('./ranking_process');

const [siteDir, nativeBuild, runsArg] = process.argv.slice(2);
const runs = Number(runsArg || 3);

const links = [
  { name: 'loopback', conditions: null },
  { name: '4 Mbit/s, 40 ms', conditions: { offline: false, latency: 40, downloadThroughput: 4e6 / 8,
                                           uploadThroughput: 1e6 / 8 } },
];

async function main() {
  const ranking = await startRanking(path.join(nativeBuild, 'server', 'kirruvat-ranking'), path.resolve(siteDir), 1);
  const chromium = await launch();
  try {
    for (const link of links) {
      const times = [];
      let bytes = 0;
      for (let i = 0; i < runs; i++) {
        const context = await chromium.browser.createBrowserContext();
        const page = await context.newPage();
        const cdp = await page.createCDPSession();
        await cdp.send('Network.enable');
        await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
        if (link.conditions) await cdp.send('Network.emulateNetworkConditions', link.conditions);
        let received = 0;
        cdp.on('Network.loadingFinished', (e) => { received += e.encodedDataLength; });
        await page.goto(`${ranking.base}/play/`, { waitUntil: 'load' });
        await page.waitForFunction(() => window.kirruvat && window.kirruvat.firstFrameAt !== null, { timeout: 60000 });
        times.push(await page.evaluate(() => window.kirruvat.firstFrameAt));
        bytes = received;
        await context.close();
      }
      times.sort((a, b) => a - b);
      console.log(`${link.name}: first frame ${Math.round(times[Math.floor(times.length / 2)])} ms after navigation ` +
                  `(median of ${runs}; ${times.map(Math.round).join(', ')}), ${Math.round(bytes / 1024)} KiB on the wire`);
    }
  } finally {
    await chromium.close();
    ranking.stop();
  }
}

main().catch((e) => {
  console.error(e.stack || e);
  process.exit(1);
});
