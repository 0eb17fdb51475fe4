// A static file server on the loopback address for the browser tests: the
// built page at /, and a test's own files under /fixtures/. It serves what a
// plain static host would, with the usual types, and nothing else.
import { createReadStream, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize } from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.wav': 'audio/wav',
  '.ico': 'image/vnd.microsoft.icon',
  '.png': 'image/png',
  '.webmanifest': 'application/manifest+json',
};

function fileFor(url, siteFolder, fixturesFolder, sitePath) {
  const path = normalize(decodeURIComponent(new URL(url, 'http://host').pathname));
  if (path.includes('..')) return null;
  if (path.startsWith('/fixtures/')) return join(fixturesFolder, path.slice('/fixtures/'.length));
  if (!path.startsWith(sitePath)) return null;
  const inSite = path.slice(sitePath.length);
  return join(siteFolder, inSite === '' ? 'index.html' : inSite);
}

// Resolves with {origin, url, close()} once listening on a free port: the
// site at url (origin + sitePath, a folder of the site: "/" or
// "/games/dovrel/"). close() stops the server at once, open connections
// and all, as a server that went away.
export function serveFolders(siteFolder, fixturesFolder, sitePath = '/') {
  const server = createServer((request, response) => {
    const file = fileFor(request.url, siteFolder, fixturesFolder, sitePath);
    let size = -1;
    try {
      if (file && statSync(file).isFile()) size = statSync(file).size;
    } catch {
      size = -1;
    }
    if (size < 0) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {
      'content-type': TYPES[extname(file)] || 'application/octet-stream',
      'content-length': size,
    });
    createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const origin = `http://127.0.0.1:${server.address().port}`;
      resolve({
        origin,
        url: `${origin}${sitePath}`,
        close: () => new Promise((done) => {
          server.close(done);
          server.closeAllConnections();
        }),
      });
    });
  });
}
