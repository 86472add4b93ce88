// The ranking page in headless Chromium: a player uploads a replay through
// the form, then enters a pass word, and sees both entries in the tables.
//   node ranking_page_test.mjs SERVER VERIFICATION_CODE_OF_4321 SCREENSHOT.png REPLAY.kvr
// SERVER is the ranking server with the game's verifier; it runs on a free
// loopback port over a fresh SQLite file and is stopped at the end.
// REPLAY is the golden round (548 points), recorded by the runner.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';

const [server, passWord, screenshot, replayFile] = process.argv.slice(2);
if (!server || !passWord || !screenshot || !replayFile) {
  console.error('usage: node ranking_page_test.mjs SERVER PASSWORD_FOR_4321 SCREENSHOT REPLAY');
  process.exit(2);
}

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('which', [name], { encoding: 'utf8' }).trim();
    } catch {}
  }
  throw new Error('no chromium on PATH; set CHROMIUM to its path');
}

function fail(message) {
  throw new Error(message);
}

const dir = mkdtempSync(join(tmpdir(), 'kirruvat-ranking-browser-'));

const child = spawn(server, ['--listen', '127.0.0.1:0', '--db', 'sqlite:' + join(dir, 'ranking.db')], {
  stdio: ['ignore', 'pipe', 'inherit'],
});
const port = await new Promise((resolve, reject) => {
  const timer = setTimeout(() => reject(new Error('the server did not start')), 20000);
  let text = '';
  child.stdout.on('data', (chunk) => {
    text += chunk;
    const m = text.match(/127\.0\.0\.1:(\d+)/);
    if (m) {
      clearTimeout(timer);
      resolve(Number(m[1]));
    }
  });
  child.on('exit', () => reject(new Error('the server ended: ' + text)));
});
const base = `http://127.0.0.1:${port}`;

const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', `--user-data-dir=${join(dir, 'profile')}`];
// Chromium's sandbox cannot start as root; users never run this as root.
if (process.getuid?.() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: findChromium(), headless: true, args, timeout: 30000 });
let failed = false;
try {
  const page = await browser.newPage();
  page.setDefaultTimeout(15000);
  await page.setViewport({ width: 1100, height: 900 });
  const violations = [];
  page.on('console', (m) => {
    if (/Content Security Policy/.test(m.text())) violations.push(m.text());
  });

  const first = await page.goto(base + '/');
  if (first.status() !== 200) fail('the page answered ' + first.status());
  if (!first.headers()['content-security-policy']) fail('the page has no Content-Security-Policy');

  await page.type('#replay-form input[name=name]', 'Browser Monk');
  const file = await page.$('#replay-form input[type=file]');
  await file.uploadFile(replayFile);
  await Promise.all([page.waitForNavigation(), page.click('#replay-form button')]);
  let message = await page.$eval('#message', (e) => e.textContent);
  if (!message.includes('Stored: Browser Monk, 548 points')) fail('replay upload: ' + message);

  await page.type('#password-form input[name=name]', 'パスワード');
  await page.type('#password-form input[name=score]', '4321');
  await page.select('#password-form select[name=mode]', 'normal');
  await page.type('#password-form input[name=password]', passWord);
  await Promise.all([page.waitForNavigation(), page.click('#password-form button')]);
  message = await page.$eval('#message', (e) => e.textContent);
  if (!message.includes('Stored: パスワード, 4321 points')) fail('pass word: ' + message);

  // Both entries on the page as it now stands, the replay linked.
  const cells = await page.$$eval('td', (tds) => tds.map((td) => td.textContent));
  if (!cells.includes('Browser Monk')) fail('the replay entry is not in the tables');
  if (!cells.includes('パスワード')) fail('the pass-word entry is not in the tables');
  const link = await page.$eval('a[href$=".kvr"]', (a) => a.href);
  const replay = Buffer.from(await (await fetch(link)).arrayBuffer());
  if (!replay.equals(readFileSync(replayFile))) fail('the linked replay is not the uploaded one');
  // The style sheet took: the page is black.
  const background = await page.$eval('body', (b) => getComputedStyle(b).backgroundColor);
  if (background !== 'rgb(0, 0, 0)') fail('the style sheet did not apply: ' + background);
  if (violations.length) fail('Content Security Policy violations: ' + violations.join('; '));

  await page.screenshot({ path: screenshot, fullPage: true });
  console.log('ranking page: replay and pass word entered, screenshot in ' + screenshot);
} catch (e) {
  failed = true;
  console.error(e.message);
} finally {
  await browser.close();
  child.kill('SIGTERM');
  const code = await new Promise((resolve) => child.on('exit', (c) => resolve(c)));
  if (code !== 0) {
    console.error('the server exited with ' + code);
    failed = true;
  }
  rmSync(dir, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
