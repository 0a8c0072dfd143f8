// A static file server on 127.0.0.1 for the page's tests: the site folder
// and, under /extra/, files the test puts there (recordings).
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.gvr': 'application/octet-stream',
};

export function serve(root, extra = {}) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    let body = null;
    let type = 'application/octet-stream';
    if (url.pathname.startsWith('/extra/') && extra[url.pathname.slice(7)]) {
      body = extra[url.pathname.slice(7)];
    } else {
      const name = url.pathname === '/' ? 'index.html' : url.pathname.slice(1);
      const file = path.join(root, path.normalize(name));
      if (file.startsWith(root) && fs.existsSync(file) && fs.statSync(file).isFile()) {
        body = fs.readFileSync(file);
        type = kTypes[path.extname(file)] || type;
      }
    }
    if (!body) {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      res.end('not found');
      return;
    }
    res.writeHead(200, { 'Content-Type': type, 'Cache-Control': 'no-store' });
    res.end(body);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({ server, port: server.address().port }));
  });
}
