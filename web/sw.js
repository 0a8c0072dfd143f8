// Keeps the page's files, so that the page installs and plays without a
// network after the first visit. The network comes first: a new version is
// picked up on the next load; without one, the files kept answer.
var kCache = 'gorvanta';
var kFiles = ['index.html', 'gorvanta.js', 'gorvanta.wasm', 'gorvanta_page.js', 'gorvanta.css', 'gorvanta.webmanifest',
  'icon-32.png', 'icon-192.png', 'icon-512.png'];
var scope = new URL(self.registration.scope).pathname;

self.addEventListener('install', function (e) {
  e.waitUntil(caches.open(kCache).then(function (c) {
    return c.addAll(kFiles.map(function (f) { return new Request(f, { cache: 'no-cache' }); }));
  }).then(function () { return self.skipWaiting(); }));
});

self.addEventListener('activate', function (e) { e.waitUntil(self.clients.claim()); });

self.addEventListener('fetch', function (e) {
  var request = e.request;
  if (request.method !== 'GET') return;
  var url = new URL(request.url);
  if (url.origin !== self.location.origin || url.pathname.indexOf(scope) !== 0) return;
  var name = url.pathname.slice(scope.length) || 'index.html';
  if (kFiles.indexOf(name) < 0) return;
  e.respondWith(fetch(new Request(url.href, { cache: 'no-cache', credentials: 'same-origin' })).then(function (response) {
    if (response.ok) {
      var copy = response.clone();
      e.waitUntil(caches.open(kCache).then(function (c) { return c.put(name, copy); }));
    }
    return response;
  }, function () {
    return caches.open(kCache).then(function (c) { return c.match(name); }).then(function (kept) {
      return kept || Response.error();
    });
  }));
});
