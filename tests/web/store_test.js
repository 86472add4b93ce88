// The page's score store in a real browser (Debian's Chromium, headless,
// puppeteer-core): a table of cases, each in a fresh browser profile of
// its own, that together show the best score is never lost. A first
// visit, stored text that is no score, two tabs, a renderer crash right
// after a new best, storage that is blocked or full, and a save by a key
// command (Alt+Up) before Esc.
//   node tests/web/store_test.js SITE_DIR
// A round is played on a page clock that runs 20 times fast (the time bar
// drains by the clock), so each case reaches the game-over screen in
// seconds. A stored best of -1 makes any final score a new grand best.
'use strict';
const { launch } = require('./chromium.js');
const { serve } = require('./serve.js');

const [siteDir] = process.argv.slice(2);
if (!siteDir) {
  console.error('usage: node store_test.js SITE_DIR');
  process.exit(2);
}

const gsTitle = 2;
const gsPlay = 5;
const scoreKey = 'kirruvat/hisc.txt';
const { check, finish, sleep } = require('./checks');

// Waits until `test` (given `args`) holds in the page, polling; bounded in
// time. Returns whether it did, without counting it as a check.
async function until(page, test, ms, ...args) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await page.evaluate(test, ...args)) return true;
    await sleep(20);
  }
  return false;
}

// Before any script of the page: a clock that can be sped up (the game
// reads performance.now through emscripten_get_now), and the storage
// failure a case asks for. `full` refuses every write while
// window.storageFull is true; `blocked` refuses the storage itself, as a
// browser does for a site that may keep nothing.
function pageSetUp(storage) {
  const real = performance.now.bind(performance);
  let virtualBase = real();
  let realBase = virtualBase;
  let speed = 1;
  performance.now = () => virtualBase + (real() - realBase) * speed;
  window.setClockSpeed = (s) => {
    virtualBase = performance.now();
    realBase = real();
    speed = s;
  };
  if (storage === 'full') {
    window.storageFull = true;
    const setItem = Storage.prototype.setItem;
    Storage.prototype.setItem = function (key, value) {
      if (window.storageFull) throw new DOMException('the quota has been exceeded', 'QuotaExceededError');
      return setItem.call(this, key, value);
    };
  } else if (storage === 'blocked') {
    Object.defineProperty(window, 'localStorage', {
      get() { throw new DOMException('access is denied for this document', 'SecurityError'); },
    });
  }
}

// A game page in `context`; it collects the page's storage warnings and
// its script errors.
async function openGame(context, url, storage) {
  const page = await context.newPage();
  page.storageWarnings = [];
  page.problems = [];
  page.on('console', (m) => {
    if (m.type() === 'warn' || m.type() === 'warning') {
      if (/storage/.test(m.text())) page.storageWarnings.push(m.text());
    } else if (m.type() === 'error') {
      page.problems.push(m.text());
    }
  });
  page.on('pageerror', (e) => page.problems.push(String(e)));
  await page.evaluateOnNewDocument(pageSetUp, storage || 'normal');
  await page.goto(url, { waitUntil: 'load' });
  if (!(await until(page, () => window.kirruvat && window.kirruvat.firstFrameAt !== null, 10000))) {
    throw new Error('the page showed no first frame');
  }
  return page;
}

// The page's storage as seen from a page of the same site without the
// game (so that no save of the game's gets in between).
async function storedScore(context, origin, value) {
  const page = await context.newPage();
  await page.goto(`${origin}/play/no-game-here`);
  const text = await page.evaluate((key, v) => {
    if (v !== undefined) localStorage.setItem(key, v);
    return localStorage.getItem(key);
  }, scoreKey, value);
  await page.close();
  return text;
}

const errorBoxOpen = (page) => page.evaluate(() => document.getElementById('kv-error').open);

async function altUp(page) {
  await page.keyboard.down('Alt');
  await page.keyboard.press('ArrowUp');
  await page.keyboard.up('Alt');
}

// From the start overlay to the game-over screen on the fast clock (the
// monk walks alone); returns the final score.
async function playToGameOver(page) {
  await page.click('#kv-start');
  await page.evaluate(() => window.setClockSpeed(20));
  if (!(await until(page, (t) => Module._kv_watch(0) === t, 15000, gsTitle))) throw new Error('no title screen');
  await page.keyboard.down('Space');
  const started = await until(page, (p) => Module._kv_watch(0) === p, 8000, gsPlay);
  await page.keyboard.up('Space');
  if (!started) throw new Error('no round started');
  if (!(await until(page, () => Module._kv_watch(8) > 62, 60000))) throw new Error('no game-over screen');
  await page.evaluate(() => window.setClockSpeed(1));
  return page.evaluate(() => Module._kv_watch(1));
}

// Leaves the game-over screen, which ends the round's replay.
async function leaveGameOver(page) {
  await page.keyboard.down('Space');
  const left = await until(page, () => Module._kv_watch(0) < 2, 5000);
  await page.keyboard.up('Space');
  return left;
}

const cases = [
  {
    name: 'a first visit',
    async run({ context, url, origin }) {
      const page = await openGame(context, url);
      check('first visit: no error box', !(await errorBoxOpen(page)));
      await page.click('#kv-start');
      check('first visit: one press starts the game', await until(page, () => Module._kv_watch(0) < 5, 2000));
      check('first visit: the start-up write keeps 0', (await storedScore(context, origin)) === '0');
      check('first visit: no storage warning', page.storageWarnings.length === 0, page.storageWarnings.join(' | '));
      return page;
    },
  },
  {
    name: 'a stored text that is no score',
    async run({ context, url, origin }) {
      await storedScore(context, origin, 'twelve');
      const page = await openGame(context, url);
      const text = await page.evaluate(() => document.getElementById('kv-error-text').textContent);
      check('a store that cannot be read: the box stays', (await errorBoxOpen(page)) && text === '入力値が数値ではありません.',
            text);
      await page.click('#kv-error-ok');
      check('...and the text is left as it is until a real score', (await storedScore(context, origin)) === 'twelve');
      return page;
    },
  },
  {
    name: 'a text that is no score written during the visit',
    async run({ context, url, origin }) {
      await storedScore(context, origin, '-1');
      const page = await openGame(context, url);
      // Another program's text: the next save replaces it with the best
      // and keeps it beside it, as the desktop keeps hisc.txt.bad.
      await page.evaluate((key) => localStorage.setItem(key, 'twelve'), scoreKey);
      const score = await playToGameOver(page);
      const kept = await page.evaluate(() => localStorage.getItem('kirruvat/hisc.txt.bad'));
      check('a text that is no score: the new best replaces it, the text kept beside it',
            (await storedScore(context, origin)) === String(score) && kept === 'twelve', `${score}, ${kept}`);
      check('...and no box', !(await errorBoxOpen(page)));
      return page;
    },
  },
  {
    name: 'a renderer crash after a new best',
    async run({ context, url, origin }) {
      await storedScore(context, origin, '-1');
      const page = await openGame(context, url);
      const score = await playToGameOver(page);
      const crashed = new Promise((resolve) => page.once('error', resolve));
      const session = await page.createCDPSession();
      session.send('Page.crash').catch(() => {});
      await Promise.race([crashed, sleep(5000)]);
      check('a crash right after a new best keeps it', (await storedScore(context, origin)) === String(score),
            `score ${score}`);
      return null;
    },
  },
  {
    name: 'two tabs',
    async run({ context, url, origin }) {
      await storedScore(context, origin, '-1');
      // B is the older tab: it read -1 and has seen no round since.
      const older = await openGame(context, url);
      await older.click('#kv-start');
      const newer = await openGame(context, url);
      const score = await playToGameOver(newer);
      check('two tabs: the new best is stored at once', (await storedScore(context, origin)) === String(score));
      // The newer tab goes; the older one comes to the front after the
      // storage lost the value (cleared by hand, or by another program)
      // and saves (a display switch). It must not write its -1: it learnt
      // of the other tab's save when that was made, and its copy never
      // goes back.
      await newer.close();
      await older.bringToFront();
      await until(older, () => !document.hidden, 3000);
      await older.evaluate((key) => localStorage.removeItem(key), scoreKey);
      await altUp(older);
      const stored = await until(older, (s) => localStorage.getItem('kirruvat/hisc.txt') === s, 3000, String(score));
      check('two tabs: the older tab learnt the other\'s save and never writes less', stored,
            await storedScore(context, origin));
      await altUp(older);
      await until(older, () => Module._kv_watch(9) === 0, 3000);
      check('two tabs: ...nor at its next save', (await storedScore(context, origin)) === String(score));
      return older;
    },
  },
  {
    name: 'blocked storage',
    storage: 'blocked',
    async run({ context, url }) {
      const page = await openGame(context, url, 'blocked');
      check('blocked storage: no error box', !(await errorBoxOpen(page)));
      const score = await playToGameOver(page);
      check('blocked storage: the round is played to its end', score >= 0, `score ${score}`);
      await altUp(page);
      await altUp(page);
      check('blocked storage: back to the splash', await leaveGameOver(page));
      const replays = await page.evaluate(() => window.kirruvat.loadReplays().length);
      const links = await page.evaluate(() => document.querySelectorAll('#kv-replays .kv-download').length);
      check('blocked storage: the round\'s replay is kept to download', replays === 1 && links === 1,
            `${replays} kept, ${links} links`);
      check('blocked storage: one warning for the whole round', page.storageWarnings.length === 1,
            page.storageWarnings.join(' | '));
      return page;
    },
  },
  {
    name: 'full storage, then a save by Alt+Up before Esc',
    async run({ context, url, origin }) {
      await storedScore(context, origin, '-1');
      const page = await openGame(context, url, 'full');
      const score = await playToGameOver(page);
      check('full storage: the new best could not be copied', (await storedScore(context, origin)) === '-1');
      check('full storage: back to the splash', await leaveGameOver(page));
      const replays = await page.evaluate(() => window.kirruvat.loadReplays().length);
      check('full storage: the round\'s replay is kept in memory', replays === 1, `${replays} kept`);
      check('full storage: one warning for the whole round', page.storageWarnings.length === 1,
            page.storageWarnings.join(' | '));
      // Room again: the display switch's save reaches the storage before
      // anything else happens.
      await page.evaluate(() => { window.storageFull = false; });
      await altUp(page);
      const saved = await until(page, (s) => localStorage.getItem('kirruvat/hisc.txt') === s, 3000, String(score));
      check('Alt+Up with a new best: saved before Esc', saved, `score ${score}`);
      await page.keyboard.press('Escape');
      check('Esc then ends the game', await until(page, () => !document.getElementById('kv-ended').hidden, 5000));
      return page;
    },
  },
];

async function main() {
  const port = await new Promise((resolve) => {
    serve(siteDir, 0, (s, p) => resolve(p));
  });
  const origin = `http://127.0.0.1:${port}`;
  const url = `${origin}/play/`;
  const chromium = await launch();
  const timer = setTimeout(() => {
    console.log('FAIL: the store test ran out of time');
    process.exit(1);
  }, 300000);
  try {
    for (const c of cases) {
      console.log(`== ${c.name}`);
      const context = await chromium.browser.createBrowserContext();
      try {
        const page = await c.run({ context, url, origin });
        if (page) check(`${c.name}: no script errors`, page.problems.length === 0, page.problems.join(' | '));
      } catch (e) {
        check(`${c.name}: ran to its end`, false, e.stack || String(e));
      } finally {
        await context.close().catch(() => {});
      }
    }
  } finally {
    clearTimeout(timer);
    await chromium.close();
  }
  finish();
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
