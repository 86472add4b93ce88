'use strict';
const { launch } = require('./chromium.js');
const { spawn } = require('child_process');
const pageCases = require('./page_cases.js');
const results = { passed: 0, failed: 0 };
function check(label, ok, detail) {
  if (ok) results.passed++; else results.failed++;
  console.log(`${ok ? 'ok' : 'FAIL'}: ${label}${detail !== undefined ? ` (${detail})` : ''}`);
  return ok;
}
(async () => {
  const child = spawn('/work/wt-web/build/server/kirruvat-ranking', ['--listen', '127.0.0.1:0', '--db', 'sqlite:/tmp/wtweb-cases.db', '--workers', '2', '--play', '/work/wt-web/build-web/site'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const base = await new Promise((res) => { let s = ''; child.stdout.on('data', (d) => { s += d; const m = s.match(/listening on (http:\/\/[0-9.]+:\d+)/); if (m) res(m[1]); }); });
  const c = await launch();
  try {
    const only = process.argv[2];
    if (only) await require('./page_cases.js')._cases[only](c.browser, `${base}/play/`, check, '/tmp/wtweb-shots');
    else await pageCases.run(c.browser, `${base}/play/`, check, '/tmp/wtweb-shots');
  } catch (e) { console.log('FAIL', e.stack); }
  await c.close(); child.kill('SIGTERM');
  console.log(`${results.passed} passed, ${results.failed} failed`);
  process.exit(0);
})();
