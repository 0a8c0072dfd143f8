// A static file server on 127.0.0.1 for the page's tests: the site folder
// and, under /extra/, files the test puts there (recordings; a function
// answers the request itself: a server that never answers, an endless body).
//
// options.headers: headers on every answer (a Content-Security-Policy);
// options.files: site files replaced (a Buffer) or missing (null);
// options.slow: site files sent in pieces of options.slow.bytes every
// options.slow.ms milliseconds (a slow link).
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.webmanifest': 'application/manifest+json',
  '.gvr': 'application/octet-stream',
};

export function serve(root, extra = {}, options = {}) {
  const sockets = new Set();
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    let body = null;
    let type = 'application/octet-stream';
    const headers = { 'Cache-Control': 'no-store', ...(options.headers || {}) };
    if (url.pathname.startsWith('/extra/') && extra[decodeURIComponent(url.pathname.slice(7))]) {
      body = extra[decodeURIComponent(url.pathname.slice(7))];
      if (typeof body === 'function') return body(req, res);
      type = kTypes[path.extname(url.pathname)] || type;
    } else {
      const name = url.pathname === '/' ? 'index.html' : url.pathname.slice(1);
      const file = path.join(root, path.normalize(name));
      if (options.files && name in options.files) {
        body = options.files[name];
        type = kTypes[path.extname(file)] || type;
      } else if (file.startsWith(root) && fs.existsSync(file) && fs.statSync(file).isFile()) {
        body = fs.readFileSync(file);
        type = kTypes[path.extname(file)] || type;
      }
    }
    if (!body) {
      res.writeHead(404, { 'Content-Type': 'text/plain', ...headers });
      res.end('not found');
      return;
    }
    res.writeHead(200, { 'Content-Type': type, 'Content-Length': body.length, ...headers });
    if (!options.slow || !url.pathname.endsWith('.wasm')) {
      res.end(body);
      return;
    }
    let at = 0;
    const next = () => {
      if (res.destroyed) return;
      res.write(body.subarray(at, at + options.slow.bytes));
      at += options.slow.bytes;
      if (at >= body.length) res.end();
      else setTimeout(next, options.slow.ms);
    };
    next();
  });
  server.on('connection', (s) => { sockets.add(s); s.on('close', () => sockets.delete(s)); });
  // Ends every connection too (a request held open, a keep-alive).
  const stop = () => new Promise((resolve) => {
    server.close(() => resolve());
    for (const s of sockets) s.destroy();
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({ server, port: server.address().port, stop }));
  });
}
