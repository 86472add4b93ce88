// kirruvat-ranking for the page tests: started on a free port of this
// machine with a fresh SQLite ranking, serving the given site at /play/.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawn } = require('child_process');

// Resolves to { base, stop() } once the server says where it listens;
// stop() ends it and removes its folder.
function startRanking(program, site, workers = 2) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kirruvat-ranking-'));
  const child = spawn(program, ['--listen', '127.0.0.1:0', '--db', `sqlite:${path.join(folder, 'ranking.db')}`,
                                '--workers', String(workers), '--play', site], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let said = '';
    const timer = setTimeout(() => reject(new Error('kirruvat-ranking did not start')), 10000);
    child.stdout.on('data', (d) => {
      said += d;
      const m = said.match(/listening on (http:\/\/[0-9.]+:\d+)/);
      if (m) {
        clearTimeout(timer);
        resolve({ base: m[1], stop: () => { child.kill('SIGTERM'); fs.rmSync(folder, { recursive: true, force: true }); } });
      }
    });
    child.on('exit', (code) => reject(new Error(`kirruvat-ranking ended with ${code}`)));
  });
}

module.exports = { startRanking };
