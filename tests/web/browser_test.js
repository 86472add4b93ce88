// The browser game in a real browser: Debian's Chromium, headless, driven
// by puppeteer-core. Loads the page from a local server (or PLAY_URL),
// checks that a first visit starts without an error box, the start overlay, the
// frame rate, plays a round with held keys until the score rises with
// chains, reaches the game-over screen, and saves a screenshot of each.
// Then the page's cases (page_cases.js): sizes, focus, pacing, Esc and a
// new game, a game that cannot start, the gamepad, the replays kept.
//   node tests/web/browser_test.js SITE_DIR SCREENSHOT_DIR [NATIVE_BUILD]
// With NATIVE_BUILD, the page is served by that build's kirruvat-ranking
// at /play/ (on a throw-away SQLite file), the round is submitted with one
// click and found verified in /api/scores, and the replay kept by the page
// is verified by the native runner too.
// CHROMIUM names the browser when it is not "chromium" on PATH.
'use strict';
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');
const { launch } = require('./chromium.js');
const { startRanking } = require('./ranking_process');
const { serve } = require('./serve.js');
const pageCases = require('./page_cases.js');

const [siteDir, shotDir, nativeBuild] = process.argv.slice(2);
if (!siteDir || !shotDir) {
  console.error('usage: node browser_test.js SITE_DIR SCREENSHOT_DIR');
  process.exit(2);
}
fs.mkdirSync(shotDir, { recursive: true });

const gsTitle = 2;
const gsPlay = 5;
const { check, finish, sleep } = require('./checks');

// Waits until `test` holds in the page, polling; bounded in time.
async function until(page, label, test, ms) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await page.evaluate(test)) return check(label, true);
    await sleep(20);
  }
  return check(label, false, `not within ${ms} ms, state ${JSON.stringify(await watch(page))}`);
}

async function watch(page) {
  return page.evaluate(() => {
    const w = (n) => Module._kv_watch(n);
    const board = [];
    for (let i = 0; i < 117; i++) board.push(w(100 + i));
    return { gs: w(0), score: w(1), x: w(2), y: w(3), dir: w(4), last: w(5), chain: w(6), level: w(7),
             over: w(8), full: w(9), board };
  });
}

// A greedy player: while the monk walks towards the next grid point, it
// holds the key for the way on from there that keeps his run on one code.
const keyOf = { 1: 'ArrowRight', 2: 'ArrowDown', 3: 'ArrowLeft', 4: 'ArrowUp' };
const step = { 1: [1, 0], 2: [0, 1], 3: [-1, 0], 4: [0, -1] };
function nextGridPoint(s) {
  const fx = (s.x - 8) / 48;
  const fy = (s.y - 30) / 48;
  const [dx, dy] = step[s.dir] || [0, 0];
  return [dx > 0 ? Math.ceil(fx) : dx < 0 ? Math.floor(fx) : Math.round(fx),
          dy > 0 ? Math.ceil(fy) : dy < 0 ? Math.floor(fy) : Math.round(fy)];
}
function choose(s) {
  const [c, r] = nextGridPoint(s);
  const here = s.board[c * 9 + r];
  let best = null;
  let bestScore = -1;
  for (const dir of [1, 2, 3, 4]) {
    const [dx, dy] = step[dir];
    const nc = c + dx;
    const nr = r + dy;
    if (nc < 0 || nc > 12 || nr < 0 || nr > 8) continue;
    const code = s.board[nc * 9 + nr];
    let score = Math.random();
    // Colour chains only: chains on eye panels give time back, and the
    // round would never end.
    if (code === here && code < 5) score += 10;
    if (dir === s.dir) score += 0.5;
    if (score > bestScore) {
      bestScore = score;
      best = dir;
    }
  }
  return best;
}

async function main() {
  let server = null;
  let ranking = null;
  let url = process.env.PLAY_URL;
  const rankingProgram = nativeBuild && path.join(nativeBuild, 'server', 'kirruvat-ranking');
  if (!url && rankingProgram && fs.existsSync(rankingProgram)) {
    ranking = await startRanking(rankingProgram, path.resolve(siteDir));
    url = `${ranking.base}/play/`;
    // The site as the ranking serves it: types, caching, compression.
    const wasm = await fetch(`${url}kirruvat.wasm`, { headers: { 'Accept-Encoding': 'gzip' } });
    check('/play/ serves the wasm as application/wasm, gzipped, revalidated',
          wasm.headers.get('content-type') === 'application/wasm' && wasm.headers.get('content-encoding') === 'gzip' &&
          wasm.headers.get('cache-control') === 'no-cache',
          [...wasm.headers].map((h) => h.join(': ')).join('; '));
    const again = await fetch(`${url}kirruvat.wasm`, { headers: { 'If-None-Match': wasm.headers.get('etag') } });
    check('an unchanged file is a 304', again.status === 304, again.status);
    const index = await fetch(url);
    check('/play/ is the page, under its own policy', index.status === 200 &&
          (index.headers.get('content-type') || '').startsWith('text/html') &&
          (index.headers.get('content-security-policy') || '').includes("'wasm-unsafe-eval'"));
    const rankingPage = await (await fetch(`${ranking.base}/`)).text();
    check('the ranking page links to /play/', rankingPage.includes('href="/play/"'));
  }
  if (!url) {
    const port = await new Promise((resolve) => {
      server = serve(siteDir, 0, (s, p) => resolve(p));
    });
    url = `http://127.0.0.1:${port}/play/`;
  }
  const chromium = await launch();
  const browser = chromium.browser;
  const timer = setTimeout(() => {
    console.log('FAIL: the browser test ran out of time');
    process.exit(1);
  }, 420000);
  try {
    const page = await browser.newPage();
    const problems = [];
    page.on('pageerror', (e) => problems.push(String(e)));
    page.on('console', (m) => {
      if (m.type() === 'error') problems.push(m.text());
    });
    page.on('requestfailed', (r) => problems.push(`${r.url()}: ${r.failure().errorText}`));
    page.on('response', (r) => {
      if (r.status() >= 400) problems.push(`${r.url()}: ${r.status()}`);
    });
    await page.goto(url, { waitUntil: 'load' });
    await until(page, 'first frame', () => window.kirruvat && window.kirruvat.firstFrameAt !== null, 5000);
    // How long it took is a figure for the record, not a pass mark: on a
    // busy machine it says more about the machine than about the page.
    const first = await page.evaluate(() => window.kirruvat.firstFrameAt);
    console.log(`figure: first frame ${Math.round(first)} ms after navigation`);

    // A first visit starts from a store holding 0, with no box (store_test.js
    // has the page's storage cases).
    check('first visit: no error box', !(await page.evaluate(() => document.getElementById('kv-error').open)));
    await page.screenshot({ path: path.join(shotDir, '2-start-overlay.png') });
    const stored = await page.evaluate(() => localStorage.getItem('kirruvat/hisc.txt'));
    check('the start-up write keeps 0 in the page storage', stored === '0', stored);

    await page.click('#kv-start');
    const before = await page.evaluate(() => window.kirruvat.frames);
    await sleep(2000);
    const after = await page.evaluate(() => window.kirruvat.frames);
    check('at least 100 frames in 2 s', after - before >= 100, `${after - before} frames`);
    await page.screenshot({ path: path.join(shotDir, '3-splash.png') });

    // Alt+Up: the browser's full-screen with the 256-colour look, and back.
    await page.keyboard.down('Alt');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.up('Alt');
    await until(page, 'Alt+Up goes full-screen', () => document.fullscreenElement !== null &&
                document.getElementById('kv-game').classList.contains('full-screen'), 3000);
    await page.screenshot({ path: path.join(shotDir, '3-full-screen.png') });
    await page.keyboard.down('Alt');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.up('Alt');
    await until(page, 'Alt+Up again: back in the page', () => document.fullscreenElement === null &&
                !document.getElementById('kv-game').classList.contains('full-screen') && Module._kv_watch(9) === 0,
                3000);

    await until(page, 'the title screen', () => Module._kv_watch(0) === 2, 15000);
    await sleep(1500);
    await page.screenshot({ path: path.join(shotDir, '4-title.png') });
    const tune = await page.evaluate(() => ({ playing: window.kirruvat.music.playing,
                                              decoded: window.kirruvat.music.buffer !== null,
                                              sound: window.kirruvat.audio && window.kirruvat.audio.state }));
    check('the title plays the rendered tune', tune.playing && tune.decoded && tune.sound === 'running',
          JSON.stringify(tune));
    const voicesBefore = await page.evaluate(() => window.kirruvat.voices);
    await page.keyboard.down('Space');
    await until(page, 'a round starts', () => Module._kv_watch(0) === 5, 8000);
    await page.keyboard.up('Space');
    check('the round stops the tune', await page.evaluate(() => !window.kirruvat.music.playing));

    // Play until the time is up.
    let held = null;
    let shotPlay = false;
    let s = await watch(page);
    const end = Date.now() + 150000;
    const steerUntil = Date.now() + 40000;  // then he walks on alone until the time is up
    while (Date.now() < end && s.gs === gsPlay && s.over === 0) {
      const atGrid = (s.x - 8) % 48 === 0 && (s.y - 30) % 48 === 0;
      if (Date.now() > steerUntil) {
        if (held) await page.keyboard.up(held);
        held = null;
      } else if (!atGrid && s.dir >= 1 && s.dir <= 4) {
        const want = keyOf[choose(s)];
        if (want !== held) {
          if (held) await page.keyboard.up(held);
          await page.keyboard.down(want);
          held = want;
        }
      }
      if (!shotPlay && s.score > 0) {
        await page.screenshot({ path: path.join(shotDir, '5-play.png') });
        shotPlay = true;
      }
      s = await watch(page);
    }
    if (held) await page.keyboard.up(held);
    check('the score rose above 0 with chains', s.score > 0, `score ${s.score}`);
    const voices = (await page.evaluate(() => window.kirruvat.voices)) - voicesBefore;
    check('every cue of the round got a voice of its own', voices > 50, `${voices} voices`);
    // The submit button is there as soon as the round is over, while the
    // game-over screen is up.
    await until(page, 'the game-over screen offers the submit at once', () => Module._kv_watch(8) > 0 &&
                !document.getElementById('kv-submit').hidden, 20000);
    await until(page, 'the game-over screen', () => Module._kv_watch(8) > 150, 20000);
    await page.screenshot({ path: path.join(shotDir, '6-game-over.png') });
    const finalScore = await page.evaluate(() => Module._kv_watch(1));
    if (ranking) {
      // One click sends the round; the name is asked once, in the page,
      // while the game runs on.
      await page.click('#kv-submit');
      await until(page, 'the name is asked in the page', () => !document.getElementById('kv-name-form').hidden, 3000);
      const overAt = await page.evaluate(() => Module._kv_watch(8));
      await page.type('#kv-name', 'Browser Monk');
      const overNow = await page.evaluate(() => Module._kv_watch(8));
      check('the game runs on while the name is typed', overNow > overAt, `${overAt} -> ${overNow}`);
      await page.keyboard.press('Enter');
      await until(page, 'the round is submitted', () => window.kirruvat.submitted !== undefined ||
                  /not sent/.test(document.getElementById('kv-status').textContent), 15000);
      const status = await page.evaluate(() => document.getElementById('kv-status').textContent);
      const scores = await (await fetch(`${ranking.base}/api/scores?tier=verified&mode=normal&period=all`)).json();
      const listed = (Array.isArray(scores) ? scores : scores.scores || []).find((e) => e.name === 'Browser Monk');
      check('the round is found verified in /api/scores', listed !== undefined && listed.score === finalScore,
            `${status}; ${JSON.stringify(scores)}`);
      await page.screenshot({ path: path.join(shotDir, '7-submitted.png') });
    }

    // Held across a poll, as a player presses it.
    await page.keyboard.down('Space');
    await until(page, 'back to the splash', () => Module._kv_watch(0) < 2, 5000);
    await page.keyboard.up('Space');

    // The round's replay: kept by the page, offered for the ranking.
    const kept = await page.evaluate(() => window.kirruvat.loadReplays());
    check('the round is kept as a replay', kept.length === 1 && kept[0].finished && kept[0].score === finalScore,
          JSON.stringify(kept.map((k) => ({ score: k.score, finished: k.finished }))));
    await page.click('#kv-replays-button');
    await page.screenshot({ path: path.join(shotDir, '7-replays.png') });
    await page.click('#kv-replays-button');
    if (kept.length === 1 && nativeBuild) {
      const file = path.join(shotDir, 'browser-round.kvr');
      fs.writeFileSync(file, Buffer.from(kept[0].data, 'base64'));
      let verdict = '';
      try {
        verdict = execFileSync(path.join(nativeBuild, 'tools/sim/kirruvat-sim'), ['--verify', file]).toString();
      } catch (e) {
        verdict = String(e.stdout || e);
      }
      let parsed = {};
      try { parsed = JSON.parse(verdict); } catch (e) { parsed = {}; }
      check('the native runner verifies the browser\'s replay', parsed.status === 'ok' && parsed.score === finalScore,
            verdict.trim());
    }
    // Esc ends the program: the file is written on the way.
    await page.keyboard.press('Escape');
    await until(page, 'Esc ends the game', () => !document.getElementById('kv-ended').hidden, 5000);
    const best = Number(await page.evaluate(() => localStorage.getItem('kirruvat/hisc.txt')));
    check('the grand best survives in the page storage', best === finalScore, `${best}, score ${finalScore}`);
    check('no script errors', problems.length === 0, problems.join(' | '));

    // A touch screen: the on-screen pad appears, and its Normal button
    // skips the splash as Space does.
    const touch = await browser.newPage();
    await touch.setViewport({ width: 900, height: 700, hasTouch: true, isMobile: true });
    await touch.goto(url, { waitUntil: 'load' });
    await until(touch, 'touch: the pad is shown', () => document.getElementById('kv-game').classList.contains('touch') &&
                window.kirruvat.firstFrameAt !== null, 5000);
    await touch.click('#kv-start');
    await sleep(500);
    const z = await touch.$('#kv-buttons button[aria-label="normal"]');
    const zBox = await z.boundingBox();
    await touch.touchscreen.touchStart(zBox.x + zBox.width / 2, zBox.y + zBox.height / 2);
    await until(touch, 'touch: Normal skips the splash', () => Module._kv_watch(0) === 2, 5000);
    await touch.touchscreen.touchEnd();
    await touch.screenshot({ path: path.join(shotDir, '8-touch.png') });
    await touch.close();

    await pageCases.run(browser, url, check, shotDir);

    // A gamepad with the standard mapping (the page is given one, as the
    // browser would report it): its south button is button 1 through the
    // game's polls, a press and a release each. A hidden page runs no
    // frame calls and picks up where it was when shown again.
    const pad = await browser.newPage();
    await pad.evaluateOnNewDocument(() => {
      const buttons = Array.from({ length: 17 }, () => ({ pressed: false, value: 0 }));
      window.testPad = { connected: true, mapping: 'standard', axes: [0, 0, 0, 0], buttons };
      navigator.getGamepads = () => [window.testPad];
      let hidden = false;
      Object.defineProperty(document, 'hidden', { get: () => hidden });
      window.setHidden = (h) => {
        hidden = h;
        document.dispatchEvent(new Event('visibilitychange'));
      };
    });
    await pad.goto(url, { waitUntil: 'load' });
    await until(pad, 'gamepad page: first frame', () => window.kirruvat && window.kirruvat.firstFrameAt !== null, 5000);
    await pad.click('#kv-start');
    await sleep(300);
    await pad.evaluate(() => { window.testPad.buttons[0].pressed = true; });
    await until(pad, 'gamepad: the south button skips the splash', () => Module._kv_watch(0) === 2, 5000);
    await sleep(300);
    check('gamepad: a button still held starts nothing', await pad.evaluate(() => Module._kv_watch(0)) === gsTitle);
    await pad.evaluate(() => { window.testPad.buttons[0].pressed = false; });
    await sleep(300);
    await pad.evaluate(() => { window.testPad.buttons[0].pressed = true; });
    await until(pad, 'gamepad: pressed again, a round starts', () => Module._kv_watch(0) >= 3, 5000);
    await pad.evaluate(() => { window.testPad.buttons[0].pressed = false; });
    await pad.evaluate(() => window.setHidden(true));
    await sleep(200);
    const hiddenFrom = await pad.evaluate(() => window.kirruvat.frames);
    await sleep(1000);
    const hiddenTo = await pad.evaluate(() => window.kirruvat.frames);
    check('a hidden page runs no frames', hiddenTo === hiddenFrom, `${hiddenTo - hiddenFrom} frames`);
    await pad.evaluate(() => window.setHidden(false));
    await sleep(500);
    check('shown again, the frames go on', (await pad.evaluate(() => window.kirruvat.frames)) > hiddenTo + 10);
    await pad.close();
  } finally {
    clearTimeout(timer);
    await chromium.close();
    if (server) server.close();
    if (ranking) ranking.stop();
  }
  finish();
}

main().catch((e) => {
  console.log(`FAIL: ${e.stack || e}`);
  process.exit(1);
});
