// The page as a new player meets it, as tables of cases: its size and
// layout on desktops, phones and a tablet, the focus, the pacing at 30 and
// 144 Hz, Esc and a new game, the page back from the browser's history,
// a game that cannot start, the gamepad's ways to steer, and the replays
// kept. Each case runs in a browser context of its own (its own storage),
// which already holds a best score of 0, so no first-visit box comes up.
// Used by browser_test.js: run(browser, url, check, shotDir).
'use strict';
const path = require('path');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const gsPlay = 5;

// Waits until `test` (run in the page, with `arg`) holds; bounded in time.
async function waitFor(page, test, ms, arg) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await page.evaluate(test, arg)) return true;
    await sleep(20);
  }
  return false;
}

// A page in a context of its own; `before` runs in it before its scripts.
async function openPage(browser, url, { viewport, before, beforeArg, touch } = {}) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  if (viewport) await page.setViewport({ ...viewport, hasTouch: !!touch, isMobile: !!touch });
  await page.evaluateOnNewDocument(() => {
    if (localStorage.getItem('kirruvat/hisc.txt') === null) localStorage.setItem('kirruvat/hisc.txt', '0');
  });
  if (before) await page.evaluateOnNewDocument(before, beforeArg);
  page.problems = [];
  page.on('pageerror', (e) => page.problems.push(String(e)));
  await page.goto(url, { waitUntil: 'load' });
  page.closeAll = () => context.close();
  return page;
}

const ready = () => window.kirruvat && window.kirruvat.firstFrameAt !== null;

// The scale rule, written out again from its statement: a whole number
// where it fills at least 85 % of what fits, else what fits.
function expectedScale(w, h) {
  const fits = Math.min(w / 640, h / 480);
  const whole = Math.floor(fits);
  return whole >= 1 && whole >= 0.85 * fits ? whole : fits;
}

function overlaps(a, b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

async function layout(page) {
  return page.evaluate(() => {
    const box = (el) => {
      const r = el.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height,
               shown: r.width > 0 && r.height > 0 };
    };
    const q = (sel) => document.querySelector(sel);
    return {
      window: { width: window.innerWidth, height: window.innerHeight },
      scroll: { width: document.documentElement.scrollWidth, height: document.documentElement.scrollHeight },
      stage: box(q('#kv-stage')),
      canvas: box(q('#kv-screen')),
      header: box(q('#kv-header')),
      help: box(q('#kv-help')),
      bar: box(q('#kv-bar')),
      pad: box(q('#kv-pad')),
      padButtons: Array.from(document.querySelectorAll('.kv-touch button')).map(box),
      modeLabels: Array.from(document.querySelectorAll('#kv-buttons button')).map((b) => b.textContent),
      lang: document.documentElement.lang,
    };
  });
}

async function sizes(browser, url, check, shotDir) {
  const cases = [
    { name: 'desktop 1920 × 947', viewport: { width: 1920, height: 947 }, shot: 'web-1920x947.png' },
    { name: 'desktop 1366 × 657', viewport: { width: 1366, height: 657 } },
    { name: 'desktop 1280 × 800', viewport: { width: 1280, height: 800 } },
    { name: 'phone landscape 844 × 390', viewport: { width: 844, height: 390 }, touch: 'beside',
      shot: 'web-phone-landscape.png' },
    { name: 'phone portrait 390 × 844', viewport: { width: 390, height: 844 }, touch: 'below' },
    { name: 'tablet 820 × 1180', viewport: { width: 820, height: 1180 }, touch: 'below' },
    { name: 'tablet landscape 1180 × 820', viewport: { width: 1180, height: 820 }, touch: 'beside' },
  ];
  for (const c of cases) {
    const page = await openPage(browser, url, { viewport: c.viewport, touch: !!c.touch });
    await waitFor(page, ready, 10000);
    const l = await layout(page);
    const scale = expectedScale(l.stage.width, l.stage.height);
    const inside = (r) => r.left >= -0.5 && r.top >= -0.5 && r.right <= l.window.width + 0.5 &&
                          r.bottom <= l.window.height + 0.5;
    check(`${c.name}: the picture at scale ${scale.toFixed(3)} of its stage, whole or filling`,
          Math.abs(l.canvas.width - Math.floor(640 * scale)) <= 1 && Math.abs(l.canvas.height - Math.floor(480 * scale)) <= 1,
          `canvas ${l.canvas.width} × ${l.canvas.height} in ${l.stage.width} × ${l.stage.height}`);
    check(`${c.name}: nothing overflows`, inside(l.canvas) && inside(l.bar) && inside(l.header) &&
          l.canvas.right <= l.stage.right + 0.5 && l.canvas.bottom <= l.stage.bottom + 0.5 &&
          l.scroll.width <= l.window.width && l.scroll.height <= l.window.height, JSON.stringify(l.scroll));
    if (c.touch) {
      const buttons = l.padButtons;
      check(`${c.name}: the pad is shown, inside the window, off the picture and the help line`,
            buttons.length === 6 && buttons.every((b) => b.shown && inside(b) && !overlaps(b, l.canvas) &&
                                                   !overlaps(b, l.help)),
            JSON.stringify(buttons.map((b) => [Math.round(b.left), Math.round(b.top)])));
      const beside = l.pad.right <= l.canvas.left + 0.5;
      const below = l.pad.top >= l.canvas.bottom - 0.5;
      check(`${c.name}: the pad ${c.touch} the picture`, c.touch === 'beside' ? beside : below,
            `pad ${JSON.stringify(l.pad)}, canvas ${JSON.stringify(l.canvas)}`);
      check(`${c.name}: the mode buttons named as on the title`, l.modeLabels.join() === 'Normal,Easy', l.modeLabels);
    }
    if (c.shot) {
      // The README's pictures show the title, the game under way.
      await page.click('#kv-start');
      await page.keyboard.down('Space');
      await waitFor(page, () => Module._kv_watch(0) === 2, 5000);
      await page.keyboard.up('Space');
      await sleep(1500);
      await page.screenshot({ path: path.join(shotDir, c.shot) });
    }
    if (c.viewport.width === 1920) {
      await page.screenshot({ path: path.join(shotDir, 'web-header.png'),
                              clip: { x: 0, y: 0, width: 1920, height: Math.ceil(l.header.bottom) } });
      const about = await page.evaluate(() => ({
        title: document.querySelector('#kv-header h1').textContent,
        how: document.querySelector('#kv-header .how').textContent,
        links: Array.from(document.querySelectorAll('#kv-header a')).map((a) => a.getAttribute('href')),
        lang: document.documentElement.lang, boxLang: document.getElementById('kv-error').lang,
      }));
      check('the header says what this is: name, how to play, ranking and README',
            about.title === 'Kirruvat' && /chain/.test(about.how) && about.links.includes('README.txt') &&
            about.links.some((h) => /\/$/.test(h)) && about.lang === 'en' && about.boxLang === 'ja', JSON.stringify(about));
      const readme = await page.evaluate(async () => (await fetch('README.txt')).text());
      check('the README link is served', readme.startsWith('# Kirruvat'));
    }
    // Full screen takes the pad with the picture (a touch player keeps it).
    if (c.touch === 'beside') {
      if (await page.evaluate(() => !document.getElementById('kv-start').hidden)) await page.click('#kv-start');
      await page.click('#kv-full-screen');
      const full = await waitFor(page, () => document.fullscreenElement !== null &&
                                 document.fullscreenElement.contains(document.getElementById('kv-pad')), 3000);
      check(`${c.name}: full screen includes the pad`, full);
    }
    check(`${c.name}: no script errors`, page.problems.length === 0, page.problems.join(' | '));
    await page.closeAll();
  }
}

// A blur deactivates the game as the desktop's focus loss does: no frame
// call runs, and a sign beside the picture says so; the focus back, the
// game goes on.
async function focus(browser, url, check) {
  const page = await openPage(browser, url, { viewport: { width: 1280, height: 800 } });
  await waitFor(page, ready, 10000);
  await page.click('#kv-start');
  await sleep(500);
  await page.evaluate(() => window.dispatchEvent(new Event('blur')));
  await sleep(200);
  const from = await page.evaluate(() => window.kirruvat.frames);
  await sleep(700);
  const state = await page.evaluate(() => {
    const sign = document.getElementById('kv-paused');
    const a = sign.getBoundingClientRect();
    const b = document.getElementById('kv-screen').getBoundingClientRect();
    return { frames: window.kirruvat.frames, shown: !sign.hidden && a.width > 0,
             apart: a.bottom <= b.top || a.top >= b.bottom || a.right <= b.left || a.left >= b.right };
  });
  check('blur: no frame call runs', state.frames === from, `${state.frames - from} frames`);
  check('blur: the "paused" sign is shown outside the picture', state.shown && state.apart, JSON.stringify(state));
  await page.evaluate(() => window.dispatchEvent(new Event('focus')));
  await sleep(500);
  const after = await page.evaluate(() => ({ frames: window.kirruvat.frames,
                                             sign: document.getElementById('kv-paused').hidden }));
  check('focus back: the game goes on, the sign goes', after.frames > state.frames + 10 && after.sign,
        JSON.stringify(after));
  await page.closeAll();
}

// The browser's refreshes replaced by a steady clock of `hz`: frame calls
// (each presents its frame) per refresh and a second, once the page has
// learnt the rate. The page's timers keep the clock only roughly, so the
// calls are counted against the refreshes that did come, and a second of
// them is checked only where the timers can keep up.
async function pacing(browser, url, check) {
  const cases = [
    { hz: 30, perRefresh: 2, atLeast: 54 },   // two calls a refresh: the monk's pace kept
    { hz: 144, perRefresh: 0.5, atLeast: 0 },  // every second refresh
  ];
  for (const c of cases) {
    const page = await openPage(browser, url, {
      viewport: { width: 1280, height: 800 },
      before: (hz) => {
        const period = 1000 / hz;
        let next = 0;
        let waiting = [];
        window.beats = 0;
        const beat = () => {
          window.beats++;
          next += period;
          const due = waiting;
          waiting = [];
          // The refresh's own time, as a display would space it: the
          // timers that drive this clock are late now and then.
          const t = start + window.beats * period;
          for (const f of due) f(t);
          setTimeout(beat, Math.max(0, next - performance.now()));
        };
        window.requestAnimationFrame = (f) => { waiting.push(f); return waiting.length; };
        window.cancelAnimationFrame = () => {};
        const start = performance.now();
        next = start;
        setTimeout(beat, 0);
      },
      beforeArg: c.hz,
    });
    await waitFor(page, ready, 10000);
    await page.click('#kv-start');
    await sleep(1500);  // the rate is learnt from the refreshes' spacing
    const a = await page.evaluate(() => [window.kirruvat.frames, performance.now(), window.beats]);
    await sleep(3000);
    const b = await page.evaluate(() => [window.kirruvat.frames, performance.now(), window.beats]);
    const perSecond = ((b[0] - a[0]) * 1000) / (b[1] - a[1]);
    const perRefresh = (b[0] - a[0]) / (b[2] - a[2]);
    const refreshes = ((b[2] - a[2]) * 1000) / (b[1] - a[1]);
    check(`${c.hz} Hz: ${c.perRefresh} frame calls a refresh${c.atLeast ? `, at least ${c.atLeast} a second` : ''}`,
          Math.abs(perRefresh - c.perRefresh) <= 0.05 * c.perRefresh && perSecond >= c.atLeast,
          `${perRefresh.toFixed(2)} a refresh, ${perSecond.toFixed(1)} a second, ${refreshes.toFixed(1)} refreshes a second`);
    await page.closeAll();
  }
}

// Esc ends the program as on the desktop; one key starts a new one in the
// same page (no reload), and so does a click; the page back from the
// browser's history starts afresh behind the start overlay.
async function endAndAgain(browser, url, check) {
  const page = await openPage(browser, url, { viewport: { width: 1280, height: 800 } });
  await waitFor(page, ready, 10000);
  await page.click('#kv-start');
  await page.evaluate(() => { window.samePage = true; });
  const cases = [
    { name: 'a key', again: () => page.keyboard.press('KeyZ') },
    { name: 'a click', again: () => page.click('#kv-ended') },
  ];
  for (const c of cases) {
    await sleep(300);
    await page.keyboard.press('Escape');
    const ended = await waitFor(page, () => !document.getElementById('kv-ended').hidden, 3000);
    check(`Esc ends the game (before ${c.name})`, ended);
    await c.again();
    const framesAt = await page.evaluate(() => window.kirruvat.frames);
    const again = await waitFor(page, (n) => document.getElementById('kv-ended').hidden &&
                                document.getElementById('kv-start').hidden && window.kirruvat.frames > n + 20 &&
                                Module._kv_watch(0) >= 0, 3000, framesAt);
    check(`${c.name} starts a new game in the same page`, again && await page.evaluate(() => window.samePage === true));
  }
  // Left on the title and restored from the back/forward cache, as the
  // browser does it: the splash again, behind the start overlay.
  await page.keyboard.down('Space');
  await waitFor(page, () => Module._kv_watch(0) === 2, 5000);
  await page.keyboard.up('Space');
  await page.evaluate(() => {
    window.dispatchEvent(new PageTransitionEvent('pagehide', { persisted: true }));
    window.dispatchEvent(new PageTransitionEvent('pageshow', { persisted: true }));
  });
  const fresh = await page.evaluate(() => ({ overlay: !document.getElementById('kv-start').hidden,
                                             ended: !document.getElementById('kv-ended').hidden,
                                             state: Module._kv_watch(0) }));
  check('back from the history: a fresh start behind the start overlay', fresh.overlay && !fresh.ended &&
        fresh.state >= 0 && fresh.state < 2, JSON.stringify(fresh));
  check('end and again: no script errors', page.problems.length === 0, page.problems.join(' | '));
  await page.closeAll();
}

// A game that cannot start says so on the page.
async function cannotStart(browser, url, check) {
  const cases = [
    { name: 'the .wasm download fails', block: /kirruvat\.wasm$/, want: /kirruvat\.wasm.*did not download/ },
    { name: 'the game\'s script fails to download', block: /kirruvat\.js$/, want: /kirruvat\.js.*did not download/ },
    { name: 'no WebAssembly', before: () => { delete window.WebAssembly; }, want: /does not run WebAssembly/ },
  ];
  for (const c of cases) {
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    if (c.before) await page.evaluateOnNewDocument(c.before);
    if (c.block) {
      await page.setRequestInterception(true);
      page.on('request', (r) => (c.block.test(new URL(r.url()).pathname) ? r.abort() : r.continue()));
    }
    await page.goto(url, { waitUntil: 'load' }).catch(() => {});
    const said = await waitFor(page, (re) => new RegExp(re).test(document.getElementById('kv-start').textContent) &&
                               !document.getElementById('kv-start').hidden, 10000, c.want.source);
    check(`${c.name}: the page says the game cannot start`, said,
          await page.evaluate(() => document.getElementById('kv-start').textContent));
    await context.close();
  }
}

// The gamepad steers the monk by its D-pad, by its stick, and, without the
// standard mapping, by its first two axes.
async function gamepad(browser, url, check) {
  const page = await openPage(browser, url, {
    viewport: { width: 1280, height: 800 },
    before: () => {
      const buttons = Array.from({ length: 17 }, () => ({ pressed: false, value: 0 }));
      window.testPad = { connected: true, mapping: 'standard', axes: [0, 0, 0, 0], buttons };
      navigator.getGamepads = () => [window.testPad];
    },
  });
  await waitFor(page, ready, 10000);
  await page.click('#kv-start');
  const press = async (n) => {
    await page.evaluate((b) => { window.testPad.buttons[b].pressed = true; }, n);
    await sleep(150);
    await page.evaluate((b) => { window.testPad.buttons[b].pressed = false; }, n);
    await sleep(150);
  };
  // The south button passes the splash and, again, picks Normal.
  await waitFor(page, () => Module._kv_watch(0) >= 1, 5000);
  for (let i = 0; i < 20 && (await page.evaluate(() => Module._kv_watch(0))) !== gsPlay; i++) {
    await press(0);
    await sleep(300);
  }
  const playing = await waitFor(page, (gs) => Module._kv_watch(0) === gs, 15000, gsPlay);
  check('gamepad: a round is under way', playing);
  // Each case turns him away from where the one before left him.
  const cases = [
    { name: 'the D-pad right', mapping: 'standard', set: () => { window.testPad.buttons[15].pressed = true; }, dir: 1 },
    { name: 'the stick down', mapping: 'standard', set: () => { window.testPad.axes[1] = 1; }, dir: 2 },
    { name: 'the D-pad left', mapping: 'standard', set: () => { window.testPad.buttons[14].pressed = true; }, dir: 3 },
    { name: 'the stick up', mapping: 'standard', set: () => { window.testPad.axes[1] = -1; }, dir: 4 },
    { name: 'a pad without the standard mapping, its first axis right', mapping: '',
      set: () => { window.testPad.axes[0] = 1; }, dir: 1 },
    { name: 'a pad without the standard mapping, its second axis down', mapping: '',
      set: () => { window.testPad.axes[1] = 1; }, dir: 2 },
  ];
  const keyOf = { 1: 'ArrowRight', 2: 'ArrowDown', 3: 'ArrowLeft', 4: 'ArrowUp' };
  for (const c of cases) {
    // Walking that way already, he is first turned across it by the keys,
    // so that only the pad can have turned him back.
    for (const other of c.dir % 2 === 1 ? [2, 4] : [1, 3]) {
      if ((await page.evaluate(() => Module._kv_watch(4))) !== c.dir) break;
      await page.keyboard.down(keyOf[other]);
      await waitFor(page, (d) => Module._kv_watch(4) === d, 3000, other);
      await page.keyboard.up(keyOf[other]);
    }
    await page.evaluate((mapping) => {
      const p = window.testPad;
      p.mapping = mapping;
      p.axes = [0, 0, 0, 0];
      for (const b of p.buttons) b.pressed = false;
    }, c.mapping);
    await page.evaluate(c.set);
    const from = await page.evaluate(() => Module._kv_watch(4));
    const turned = await waitFor(page, (d) => Module._kv_watch(4) === d, 3000, c.dir);
    check(`gamepad: ${c.name} steers him that way`, from !== c.dir && turned,
          `direction ${from} -> ${await page.evaluate(() => Module._kv_watch(4))}`);
  }
  await page.evaluate(() => { window.testPad.axes = [0, 0, 0, 0]; });
  await page.closeAll();
}

// The page keeps the newest 20 rounds: the 21st pushes out the oldest.
async function replaysKept(browser, url, check) {
  const page = await openPage(browser, url);
  await waitFor(page, ready, 10000);
  const scores = await page.evaluate(() => {
    for (let i = 1; i <= 21; i++) window.kirruvat.replaySaved(new Uint8Array([i]), i, false);
    return window.kirruvat.loadReplays().map((e) => e.score);
  });
  const want = Array.from({ length: 20 }, (_, i) => i + 2);
  check('the page keeps the newest 20 of 21 rounds', scores.join() === want.join(), scores.join());
  const shown = await page.evaluate(() => document.getElementById('kv-replays-button').textContent);
  check('its button counts them', shown === 'replays (20)', shown);
  await page.closeAll();
}

// Mute and the volumes are remembered, and a value the page does not take
// (from an older or a damaged storage) falls back to its default.
async function soundSettings(browser, url, check) {
  const page = await openPage(browser, url, {
    before: () => {
      if (!sessionStorage.getItem('seeded')) {
        sessionStorage.setItem('seeded', '1');
        localStorage.setItem('kirruvat/settings', JSON.stringify({ muted: 'yes', tuneVolume: 40, cueVolume: 400 }));
      }
    },
  });
  await waitFor(page, ready, 10000);
  const first = await page.evaluate(() => window.kirruvat.settings.load());
  check('settings: a damaged value falls back, a good one is kept',
        first.muted === false && first.tuneVolume === 40 && first.cueVolume === 100, JSON.stringify(first));
  await page.click('#kv-mute');
  await page.reload({ waitUntil: 'load' });
  await waitFor(page, ready, 10000);
  const second = await page.evaluate(() => ({ muted: window.kirruvat.settings.get('muted'),
                                              gain: window.kirruvat.cueOut ? window.kirruvat.cueOut.gain.value : null,
                                              label: document.getElementById('kv-mute').textContent }));
  check('settings: mute is remembered and silences the cues', second.muted === true && second.gain === 0 &&
        second.label === 'sound off', JSON.stringify(second));
  await page.closeAll();
}

// Symbol and calm mode are switched by the page's buttons, reach the
// game at once, and come back with the page.
async function lookSettings(browser, url, check) {
  const page = await openPage(browser, url);
  await waitFor(page, ready, 10000);
  const state = () => page.evaluate(() => ({
    game: Module._kv_look_state(),
    pressed: ['kv-symbols', 'kv-calm'].map((id) => document.getElementById(id).getAttribute('aria-pressed')).join(),
  }));
  const before = await state();
  check('look: symbol and calm mode are off by default', before.game === 0 && before.pressed === 'false,false',
        JSON.stringify(before));
  await page.click('#kv-symbols');
  const symbols = await state();
  check('look: the symbols button turns symbol mode on in the game', symbols.game === 1 &&
        symbols.pressed === 'true,false', JSON.stringify(symbols));
  await page.click('#kv-calm');
  await page.reload({ waitUntil: 'load' });
  await waitFor(page, ready, 10000);
  const after = await state();
  check('look: both are remembered by the page', after.game === 3 && after.pressed === 'true,true',
        JSON.stringify(after));
  await page.closeAll();
}

async function run(browser, url, check, shotDir) {
  await sizes(browser, url, check, shotDir);
  await focus(browser, url, check);
  await pacing(browser, url, check);
  await endAndAgain(browser, url, check);
  await cannotStart(browser, url, check);
  await gamepad(browser, url, check);
  await replaysKept(browser, url, check);
  await soundSettings(browser, url, check);
  await lookSettings(browser, url, check);
}

module.exports = { run };
