// A small static server for the site folder, on this machine only:
//   node tests/web/serve.js SITE_DIR [PORT]
// Serves SITE_DIR at /play/ (as the ranking service does) with the right
// types and gzip, and prints "listening on http://127.0.0.1:PORT/play/".
'use strict';
const http = require('http');
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.opus': 'audio/ogg',
  '.png': 'image/png',
  '.json': 'application/json',
  '.txt': 'text/plain; charset=utf-8',
};

function serve(root, port, callback) {
  root = path.resolve(root);
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    if (url.pathname === '/' || url.pathname === '/play') {
      res.writeHead(302, { Location: '/play/' });
      return res.end();
    }
    if (!url.pathname.startsWith('/play/')) {
      res.writeHead(404);
      return res.end('not found');
    }
    let name = decodeURIComponent(url.pathname.slice('/play/'.length)) || 'index.html';
    const file = path.resolve(root, name);
    if (!file.startsWith(root + path.sep)) {
      res.writeHead(404);
      return res.end('not found');
    }
    fs.readFile(file, (err, data) => {
      if (err) {
        res.writeHead(404);
        return res.end('not found');
      }
      const type = types[path.extname(file)] || 'application/octet-stream';
      const headers = {
        'Content-Type': type,
        // The page asks for its code afresh; the tune changes rarely.
        'Cache-Control': path.extname(file) === '.opus' ? 'public, max-age=86400' : 'no-cache',
      };
      const gzip = /\bgzip\b/.test(req.headers['accept-encoding'] || '') && type !== 'audio/ogg';
      if (gzip) {
        headers['Content-Encoding'] = 'gzip';
        data = zlib.gzipSync(data);
      }
      res.writeHead(200, headers);
      res.end(data);
    });
  });
  server.listen(port, '127.0.0.1', () => callback(server, server.address().port));
  return server;
}

module.exports = { serve };

if (require.main === module) {
  const root = process.argv[2];
  if (!root) {
    console.error('usage: node serve.js SITE_DIR [PORT]');
    process.exit(2);
  }
  serve(root, Number(process.argv[3] || 8080), (server, port) => {
    console.log(`listening on http://127.0.0.1:${port}/play/`);
  });
}
