// Keeps the page's own files, and nothing else, so that the page opens and
// patches offline once it has been visited. Every request for one of them
// goes to the network first, so a new version is taken as soon as it is
// served, and to the kept copy when the network fails. Relative names: the
// page works from any folder of a site.
const CACHE = 'dovrel-page';
const PAGE_FILES = [
  './', 'index.html', 'dovrel.css', 'page.mjs', 'patch_runner.mjs', 'make_worker.js', 'dovrel.js', 'dovrel.wasm',
  'funsound.wav', 'dovrel.ico', 'dovrel-256.png', 'dovrel.webmanifest',
];
const pageUrls = new Set(PAGE_FILES.map((name) => new URL(name, self.registration.scope).href));

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(PAGE_FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(self.clients.claim());
});

self.addEventListener('fetch', (event) => {
  const url = new URL(event.request.url);
  url.search = '';
  url.hash = '';
  if (event.request.method !== 'GET' || !pageUrls.has(url.href)) return;
  event.respondWith((async () => {
    const cache = await caches.open(CACHE);
    try {
      const response = await fetch(event.request);
      if (response.ok) await cache.put(url.href, response.clone());
      return response;
    } catch (error) {
      const kept = await cache.match(url.href);
      if (kept) return kept;
      throw error;
    }
  })());
});
