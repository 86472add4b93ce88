// Watching recorded rounds in the browser game, in Debian's Chromium:
// the golden round is recorded by the native runner (in the window look,
// which a watched round keeps), sent to a real kirruvat-ranking, and
// watched from the ranking page's link to its end; frames sampled from
// the page are compared with the native runner's PNGs of the same frame
// calls, pixel for pixel. Then the controls (pause, restart, speeds),
// files dropped on the playing page, a round from the replays panel, and
// that nothing watched is ever stored or sent.
//   node tests/web/watch_test.js SITE_DIR SCREENSHOT_DIR NATIVE_BUILD
'use strict';
const fs = require('fs');
const path = require('path');
const os = require('os');
const { execFileSync } = require('child_process');
const { launch } = require('./chromium.js');
const { startRanking } = require('./ranking_process');

const [siteDir, shotDir, nativeBuild] = process.argv.slice(2);
if (!siteDir || !shotDir || !nativeBuild) {
  console.error('usage: node watch_test.js SITE_DIR SCREENSHOT_DIR NATIVE_BUILD');
  process.exit(2);
}
fs.mkdirSync(shotDir, { recursive: true });
const golden = path.join(__dirname, '..', 'golden');
const sim = path.resolve(nativeBuild, 'tools', 'sim', 'kirruvat-sim');
const rankingProgram = path.resolve(nativeBuild, 'server', 'kirruvat-ranking');

const { check, finish, sleep } = require('./checks');

async function until(page, label, test, ms, arg) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await page.evaluate(test, arg)) return check(label, true);
    await sleep(20);
  }
  return check(label, false, `not within ${ms} ms; the watch bar says ${JSON.stringify(await barText(page))}`);
}

const barText = (page) => page.evaluate(() => {
  const bar = document.getElementById('kv-watch');
  return bar ? bar.textContent : null;
});
const info = (page, what) => page.evaluate((w) => Module._kv_watch_info(w), what);

// The golden round in the window look, with every 50th frame call's PNG
// and the trace that says which call set the round up.
function recordGolden(work) {
  const script = ['1 key Up alt'];
  for (const line of fs.readFileSync(path.join(golden, 'round.script'), 'utf8').split('\n')) {
    const frame = parseInt(line, 10);
    if (!line.startsWith('#') && frame >= 1) script.push(line);
  }
  fs.writeFileSync(path.join(work, 'window.script'), script.join('\n') + '\n');
  fs.writeFileSync(path.join(work, 'hisc.txt'), '0');
  fs.mkdirSync(path.join(work, 'png'));
  fs.mkdirSync(path.join(work, 'rec'));
  const args = fs.readFileSync(path.join(golden, 'round.args'), 'utf8').trim().split(/\s+/);
  execFileSync(sim, [...args, '--script', 'window.script', '--record', 'rec', '--trace', 'trace.jsonl',
                     '--png', 'png', '--every', '50'], { cwd: work, stdio: ['ignore', 'ignore', 'inherit'] });
  let setUp = -1;
  for (const line of fs.readFileSync(path.join(work, 'trace.jsonl'), 'utf8').split('\n')) {
    if (!line.startsWith('{"f"')) continue;
    const t = JSON.parse(line);
    if (t.gs >= 3) {
      setUp = t.f;
      break;
    }
  }
  return { replay: fs.readFileSync(path.join(work, 'rec', 'round-1.kvr')), setUp, png: path.join(work, 'png') };
}

// The last picture the native runner presented in frame call `call`, as
// RGBA bytes.
function nativeFrame(pngDir, call) {
  const name = String(call).padStart(6, '0');
  const second = path.join(pngDir, `${name}-1.png`);
  const file = fs.existsSync(second) ? second : path.join(pngDir, `${name}-0.png`);
  return execFileSync('convert', [file, 'rgba:-'], { maxBuffer: 4 << 20 });
}

async function pageFrame(page) {
  const text = await page.evaluate(() => {
    const c = document.getElementById('kv-screen');
    const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let s = '';
    for (let i = 0; i < data.length; i += 0x8000) s += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
    return btoa(s);
  });
  return Buffer.from(text, 'base64');
}

// Drops a file made of `base64` on the page as a player drags one in.
async function drop(page, name, base64, size) {
  await page.evaluate((n, b, s) => {
    let bytes;
    if (b !== null) {
      const raw = atob(b);
      bytes = new Uint8Array(raw.length);
      for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    } else {
      bytes = new Uint8Array(s);
    }
    const data = new DataTransfer();
    data.items.add(new File([bytes], n, { type: 'application/octet-stream' }));
    const over = new DragEvent('dragover', { dataTransfer: data, bubbles: true, cancelable: true });
    document.getElementById('kv-screen').dispatchEvent(over);
    window.dropTaken = over.defaultPrevented;
    document.getElementById('kv-screen').dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true,
                                                                                cancelable: true }));
  }, name, base64, size || 0);
}

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kirruvat-watch-'));
  const round = recordGolden(work);
  check('the runner recorded the golden round and its set-up call', round.replay.length > 0 && round.setUp > 0,
        `${round.replay.length} bytes, set up in call ${round.setUp}`);
  const ranking = await startRanking(rankingProgram, path.resolve(siteDir));
  const chromium = await launch();
  const browser = chromium.browser;
  const timer = setTimeout(() => {
    console.log('FAIL: the watch test ran out of time');
    process.exit(1);
  }, 240000);
  try {
    const sent = await fetch(`${ranking.base}/api/replays?name=${encodeURIComponent('Golden Monk')}`,
                             { method: 'POST', headers: { 'Content-Type': 'application/octet-stream' },
                               body: round.replay });
    const entry = await sent.json();
    check('the ranking verifies the golden round', sent.status === 201 && entry.score === 548, JSON.stringify(entry));
    const rankedBefore = await (await fetch(`${ranking.base}/api/scores?tier=verified&mode=normal&period=all`)).json();

    // The ranking page's link opens the watch page.
    const page = await browser.newPage();
    const problems = [];
    page.on('pageerror', (e) => problems.push(String(e)));
    page.on('console', (m) => {
      if (m.type() === 'error' && !/404/.test(m.text())) problems.push(m.text());
    });
    // The ranking page has no icon of its own: the browser's ask for one is no fault.
    page.on('response', (r) => {
      if (r.status() >= 400 && !r.url().endsWith('/favicon.ico')) problems.push(`${r.url()}: ${r.status()}`);
    });
    await page.goto(`${ranking.base}/`, { waitUntil: 'load' });
    const link = await page.$(`a.watch[href="/play/?watch=${entry.id}"]`);
    check('the ranking page has a watch link beside the download', link !== null);
    if (!link) throw new Error('no watch link');
    await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), link.click()]);
    await until(page, 'the watch page knows whose round it is and that it was verified', () => {
      const who = document.getElementById('kv-watch-who');
      return who && /Golden Monk\u2019s round, 548 points \(Normal\), rank 1/.test(who.textContent) &&
             /verified by the ranking/.test(who.textContent) && /verified: it plays to its 548/.test(who.textContent);
    }, 10000);
    const waiting = await page.evaluate(() => ({ overlay: document.getElementById('kv-start').textContent,
                                                 shown: !document.getElementById('kv-start').hidden,
                                                 frames: Module._kv_watch_info(0) }));
    check('the page is named after the round', await page.title() === 'Golden Monk\u2019s round \u00b7 Kirruvat',
          await page.title());
    check('it waits for a click to open the sound', waiting.overlay === 'click or press a key to watch' &&
          waiting.shown && waiting.frames <= 1, JSON.stringify(waiting));
    await page.click('#kv-start');
    await until(page, 'the round plays', () => Module._kv_watch_info(0) > 30, 5000);
    await page.keyboard.press('Space');
    await until(page, 'Space pauses it', () => window.kirruvatWatch.paused &&
                document.getElementById('kv-watch-pause').textContent === 'resume', 2000);
    const pausedAt = await info(page, 0);
    await sleep(500);
    check('paused, no frame call runs', await info(page, 0) === pausedAt, `${pausedAt} → ${await info(page, 0)}`);

    // Frames of the watched round against the native runner's, the same
    // calls: a replay frame n (from 1) is the runner's call setUp + n - 1.
    const voicesBefore = await page.evaluate(() => window.kirruvat.voices);
    let compared = 0;
    let differing = [];
    for (let call = 200; call <= 4050; call += 350) {
      const n = call - round.setUp + 1;
      const ran = await page.evaluate((m) => Module._kv_watch_run_to(m), n);
      if (ran !== n) {
        differing.push(`call ${call}: only ${ran} frames`);
        continue;
      }
      const mine = await pageFrame(page);
      const theirs = nativeFrame(round.png, call);
      compared++;
      if (!mine.equals(theirs)) {
        let pixels = 0;
        for (let i = 0; i < Math.min(mine.length, theirs.length); i += 4) {
          if (mine.readUInt32BE(i) !== theirs.readUInt32BE(i)) pixels++;
        }
        differing.push(`call ${call}: ${pixels} pixels`);
      }
      if (call === 2300) {
        // The README's picture: the frame at its own size, the bar below it.
        await page.setViewport({ width: 960, height: 760 });
        await sleep(200);
        await page.screenshot({ path: path.join(shotDir, 'watch.png') });
        await page.setViewport({ width: 1300, height: 1000 });
      }
    }
    check('sampled frames are the native runner\'s, pixel for pixel', compared >= 10 && differing.length === 0,
          `${compared} compared; ${differing.join(', ') || 'none differ'}`);
    await page.evaluate(() => Module._kv_watch_run_to(1e9));
    const end = { over: await info(page, 2), frames: await info(page, 0), score: await info(page, 6),
                  left: await info(page, 8), gs: await info(page, 7) };
    check('watched to its end: 3985 frame calls, 548 points, on its recorded course',
          end.over === 1 && end.frames === 3985 && end.score === 548 && end.left === 0, JSON.stringify(end));
    const voices = (await page.evaluate(() => window.kirruvat.voices)) - voicesBefore;
    check('its cues are heard', voices > 50, `${voices} voices`);
    await until(page, 'the bar says it is over', () => /the end/.test(document.getElementById('kv-watch-where')
                                                                         .textContent), 2000);

    // What opening a round costs the page (reading it, and playing it
    // through once unseen to check its claim): a figure for the record,
    // not a pass mark.
    const opening = await page.evaluate((b) => {
      const raw = atob(b);
      const bytes = new Uint8Array(raw.length);
      for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
      const started = performance.now();
      const ok = window.kirruvatWatch.open(bytes, () => 'The golden round');
      return { ok, ms: performance.now() - started };
    }, round.replay.toString('base64'));
    check('the golden round opened again, checked on the way', opening.ok,
          `${opening.ms.toFixed(1)} ms to read and verify its 3985 frame calls`);

    // The watcher's own look: Alt+Up as in `kirruvat --replay`.
    const altUp = async () => {
      await page.keyboard.down('Alt');
      await page.keyboard.press('ArrowUp');
      await page.keyboard.up('Alt');
    };
    await altUp();
    await until(page, 'Alt+Up: the watched round in full-screen, in its look', () =>
      document.fullscreenElement !== null && Module._kv_watch_info(10) === 1, 3000);
    await altUp();
    await until(page, 'Alt+Up again: back in the page', () => document.fullscreenElement === null &&
                Module._kv_watch_info(10) === 0, 3000);

    // Restart, then the pace at each speed, on ticks the test gives:
    // 60 refreshes of 1/60 s are about a second of the round at x1.
    await page.keyboard.press('KeyR');
    const again = { frames: await info(page, 0), over: await info(page, 2), score: await info(page, 6) };
    check('R starts it again from its first frame call', again.frames < 60 && again.over === 0 && again.score === 0,
          JSON.stringify(again));
    // Each speed from the start of the board intro, where every call's
    // LagCount is a refresh's: half a second of ticks is 30, 60 or 120
    // frame calls, and none while paused.
    const paced = await page.evaluate(() => {
      const w = window.kirruvatWatch;
      w.manual = true;
      const counts = {};
      let t = 1e7;
      for (const speed of [0, 1, 2, 4]) {
        Module._kv_watch_restart();
        Module._kv_watch_tick(t, 0);
        let ran = 0;
        for (let i = 1; i <= 30; i++) ran += Module._kv_watch_tick(t + i * 1000 / 60, speed);
        t += 31 * 1000 / 60;
        counts[speed] = ran;
      }
      w.manual = false;
      return counts;
    });
    check('half a second of ticks: none paused, about 30, 60, 120 frame calls at x1, x2, x4',
          paced[0] === 0 && Math.abs(paced[1] - 30) <= 2 && Math.abs(paced[2] - 60) <= 3 &&
          Math.abs(paced[4] - 120) <= 5, JSON.stringify(paced));
    for (const [key, speed] of [['Digit4', 4], ['Digit2', 2], ['Digit1', 1]]) {
      await page.keyboard.press(key);
      check(`key ${key.slice(-1)}: speed x${speed}, its button marked`, await page.evaluate((s) =>
        window.kirruvatWatch.speed === s && document.getElementById(`kv-watch-x${s}`).classList.contains('chosen') &&
        document.querySelectorAll('#kv-watch button.chosen').length === 1, speed));
    }
    await page.click('#kv-watch-x4');
    check('the x4 button sets x4', await page.evaluate(() => window.kirruvatWatch.speed) === 4);
    await page.evaluate(() => Module._kv_watch_run_to(600));
    await page.click('#kv-watch-restart');
    const restarted = await info(page, 0);
    check('the restart button starts it again', restarted < 100, `${restarted} frames after the click`);

    const stored = await page.evaluate(() => ({ hisc: localStorage.getItem('kirruvat/hisc.txt'),
                                                replays: localStorage.getItem('kirruvat/replays') }));
    check('the watch page stores no best score and keeps no replay', stored.hisc === null && stored.replays === null,
          JSON.stringify(stored));
    check('no script errors on the watch page', problems.length === 0, problems.join(' | '));

    // Ids from the address are the ranking's kind or not asked for.
    for (const [id, says] of [['999999', 'there is no round 999999 in the ranking'],
                              ['1x', 'there is no such round in the ranking'],
                              ['../api', 'there is no such round in the ranking']]) {
      const bad = await browser.newPage();
      const asked = [];
      bad.on('request', (r) => asked.push(new URL(r.url()).pathname));
      await bad.goto(`${ranking.base}/play/?watch=${encodeURIComponent(id)}`, { waitUntil: 'load' });
      await until(bad, `?watch=${id}: "${says}"`, (s) => document.getElementById('kv-watch-where') &&
                  document.getElementById('kv-watch-where').textContent === s, 5000, says);
      check(`?watch=${id}: the picture says so too`, await bad.evaluate((t) =>
        document.getElementById('kv-start').textContent === t, says));
      const looked = asked.filter((p) => !p.startsWith('/play/'));
      check(`?watch=${id}: asks ${id === '999999' ? 'only for that entry' : 'nothing'} of the ranking`,
            id === '999999' ? looked.every((p) => p.includes('999999')) : looked.length === 0, looked.join(' '));
      await bad.close();
    }

    // The playing page: a round kept in its replays panel, and files
    // dropped on it. Its own game stands still and goes on afterwards.
    const tampered = Buffer.from(round.replay);
    tampered[tampered.length - 28] += 1;  // the claimed score, one more
    const live = await browser.newPage();
    await live.evaluateOnNewDocument((data) => {
      if (localStorage.getItem('kirruvat/replays') === null) {
        localStorage.setItem('kirruvat/replays', JSON.stringify([{ when: '2026-12-19T10:00:00.000Z', score: 548,
                                                                   finished: true, data }]));
        localStorage.setItem('kirruvat/hisc.txt', '548');
      }
      const read = Blob.prototype.arrayBuffer;
      window.bytesRead = 0;
      Blob.prototype.arrayBuffer = function () {
        window.bytesRead += this.size;
        return read.call(this);
      };
    }, round.replay.toString('base64'));
    await live.goto(`${ranking.base}/play/`, { waitUntil: 'load' });
    await until(live, 'the playing page starts', () => window.kirruvat && window.kirruvat.firstFrameAt !== null,
                5000);
    await live.click('#kv-start');
    await until(live, 'its own game reaches the title', () => Module._kv_watch(0) === 2, 15000);
    await live.click('#kv-replays-button');
    await live.click('#kv-replays .kv-watch-link');
    await until(live, 'the replays panel: its round is watched, verified', () =>
      window.kirruvatWatch.active && /Your round of 2026-12-19 10:00:00 UTC/.test(
        document.getElementById('kv-watch-who').textContent) &&
      /verified: it plays to its 548/.test(document.getElementById('kv-watch-who').textContent), 5000);
    await until(live, 'the watched round plays', () => Module._kv_watch_info(0) > 30, 5000);
    const held = await live.evaluate(() => ({ gs: Module._kv_watch(0), music: window.kirruvat.music.playing }));
    await sleep(300);
    check('meanwhile the page\'s own game stands still', held.gs === 2 &&
          await live.evaluate(() => Module._kv_watch(0)) === 2);
    // The page's look switches apply to the watched round as well.
    await live.click('#kv-symbols');
    check('the symbol switch: the watched round in symbols too', await live.evaluate(() =>
      Module._kv_watch_info(11) === 1));
    await live.click('#kv-symbols');
    check('and back', await live.evaluate(() => Module._kv_watch_info(11) === 0));
    await live.keyboard.press('Space');
    check('Space pauses the watch, not the game', await live.evaluate(() => window.kirruvatWatch.paused &&
                                                                      Module._kv_watch(0) === 2));
    await live.keyboard.press('Escape');
    check('Esc closes the watch; the game goes on', await live.evaluate(() => !window.kirruvatWatch.active &&
          document.getElementById('kv-watch').hidden && Module._kv_watch_info(0) === -1));
    await live.keyboard.down('Space');
    await until(live, 'the page\'s own game takes keys again: a round starts', () => Module._kv_watch(0) >= 3, 5000);
    await live.keyboard.up('Space');

    const cases = [
      { what: 'the golden round', name: 'golden.kvr', data: round.replay, watched: true,
        says: /A round from golden\.kvr.*verified: it plays to its 548/ },
      { what: 'a claim one point too high', name: 'tampered.kvr', data: tampered, watched: true,
        says: /does not verify: the re-simulated score is 548, the file claims 549/ },
      { what: 'not a replay', name: 'notes.kvr', data: Buffer.from('not a replay at all'), watched: false,
        says: /not a replay this game can play: .*magic/ },
      { what: 'one byte over 16 MiB', name: 'huge.kvr', size: 16 * 1024 * 1024 + 1, watched: false,
        says: /huge\.kvr is not a replay: it is larger than 16 MiB/, unread: true },
    ];
    for (const c of cases) {
      await live.evaluate(() => { window.bytesRead = 0; });
      const before = await live.evaluate(() => Module._kv_watch_info(0));
      await drop(live, c.name, c.data ? c.data.toString('base64') : null, c.size);
      check(`drop ${c.what}: the page takes the file`, await live.evaluate(() => window.dropTaken));
      if (c.watched) {
        await until(live, `drop ${c.what}: watched, and the line says so`, (re) =>
          window.kirruvatWatch.active && new RegExp(re).test(document.getElementById('kv-watch-who').textContent),
          5000, c.says.source);
        await until(live, `drop ${c.what}: it plays`, () => Module._kv_watch_info(0) > 10, 5000);
        if (c === cases[0]) {
          await live.evaluate(() => window.kirruvatWatch.setPaused(true));
          await live.screenshot({ path: path.join(shotDir, 'watch-dropped.png') });
        }
      } else {
        await until(live, `drop ${c.what}: refused with its reason`, (re) =>
          new RegExp(re).test(document.getElementById('kv-status').textContent), 5000, c.says.source);
        check(`drop ${c.what}: what was watched goes on unchanged`,
              await live.evaluate(() => Module._kv_watch_info(0)) >= before);
      }
      if (c.unread) check(`drop ${c.what}: not a byte of it read`, await live.evaluate(() => window.bytesRead) === 0);
    }
    await live.keyboard.press('Escape');
    const kept = await live.evaluate(() => ({ hisc: localStorage.getItem('kirruvat/hisc.txt'),
                                              replays: JSON.parse(localStorage.getItem('kirruvat/replays')).length }));
    check('watching kept no replay and changed no best score', kept.hisc === '548' && kept.replays === 1,
          JSON.stringify(kept));
    await live.close();

    const rankedAfter = await (await fetch(`${ranking.base}/api/scores?tier=verified&mode=normal&period=all`)).json();
    check('watching sent nothing to the ranking', JSON.stringify(rankedAfter) === JSON.stringify(rankedBefore),
          JSON.stringify(rankedAfter));
  } finally {
    clearTimeout(timer);
    await chromium.close();
    ranking.stop();
    fs.rmSync(work, { recursive: true, force: true });
  }
  finish();
}

main().catch((e) => {
  console.log(`FAIL: ${e.stack || e}`);
  process.exit(1);
});
