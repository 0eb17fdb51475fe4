// Measures the web page against the native dovrel on the same 6 MiB run
// (a 3 MiB ROM with a copier header grown to the 6 MiB layout and patched):
// the native program's whole run, the page's whole run from the press of
// "Patch the ROM" to the download offered (its dialogs answered as soon as
// they open), the page's load time to ready, and the page's weight. Prints
// the figures and writes them to build-web/web_speed.json. A measurement,
// not a test: it asserts nothing.
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { basename, join, relative } from 'node:path';
import { gzipSync } from 'node:zlib';

import { launchChromium, openPage } from './browser.mjs';
import { serveFolders } from './static_server.mjs';
import { nativeDovrel, scratchFolder, webFolder, writeCases } from './web_test_files.mjs';

const ROUNDS = Number(process.env.DOVREL_SPEED_ROUNDS || 9);
// The median with the 25th and 75th percentile beside it, as the native
// bench reports its figures.
const percentile = (values, share) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) * share)];
const median = (values) => percentile(values, 0.5);
const spread = (values) => ({ median: median(values), p25: percentile(values, 0.25), p75: percentile(values, 0.75) });
const shown = (figure) => `${figure.median.toFixed(1)} (${figure.p25.toFixed(1)}-${figure.p75.toFixed(1)}) ms`;

// In /dev/shm where there is one, so the disk does not time the native run.
const folder = scratchFolder('speed', true);
const testCase = writeCases(folder).find((c) => c.name === 'grows-to-6mib');

function nativeRunMs() {
  const work = join(folder, 'native');
  mkdirSync(work, { recursive: true });
  const rom = join(work, basename(testCase.rom));
  const patch = join(work, basename(testCase.patch));
  copyFileSync(testCase.rom, rom);
  copyFileSync(testCase.patch, patch);
  const start = process.hrtime.bigint();
  const run = spawnSync(nativeDovrel, ['--no-backup', rom, patch], { stdio: 'ignore' });
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  if (run.status !== 0) throw new Error(`native dovrel failed: ${run.status}`);
  return ms;
}

// One run in the page: the files dropped, "Patch the ROM" pressed, each
// dialog's default button pressed as it opens, timed until the download is
// offered. The files are fetched before the clock starts.
function pageRunMs(page) {
  const urls = [testCase.rom, testCase.patch].map((path) => `/fixtures/${relative(folder, path)}`);
  return page.evaluate(async (urls) => {
    const transfer = new DataTransfer();
    for (const url of urls) {
      transfer.items.add(new File([await (await fetch(url)).blob()], url.split('/').pop()));
    }
    document.body.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: transfer }));
    const box = document.getElementById('box');
    const saving = document.getElementById('saving');
    const answering = new MutationObserver(() => {
      if (box.open) document.activeElement.click();
    });
    answering.observe(box, { attributes: true, attributeFilter: ['open'] });
    const offered = new Promise((resolve) => {
      const watching = new MutationObserver(() => {
        if (!saving.hidden) {
          watching.disconnect();
          resolve(performance.now());
        }
      });
      watching.observe(saving, { attributes: true, attributeFilter: ['hidden'] });
    });
    const start = performance.now();
    document.getElementById('patch').click();
    const end = await offered;
    answering.disconnect();
    return end - start;
  }, urls);
}

function pageWeight() {
  const files = readdirSync(webFolder).filter((name) => statSync(join(webFolder, name)).isFile());
  const sizes = Object.fromEntries(files.map((name) => {
    const bytes = readFileSync(join(webFolder, name));
    return [name, { bytes: bytes.length, gzip: gzipSync(bytes, { level: 9 }).length }];
  }));
  const sum = (names) => names.reduce((total, name) => total + (sizes[name]?.gzip || 0), 0);
  return {
    files: sizes,
    module_gzip: sum(['dovrel.js', 'dovrel.wasm']),
    page_gzip: sum(['index.html', 'dovrel.css', 'page.mjs', 'patch_runner.mjs', 'service_worker.js',
      'dovrel.webmanifest']),
    sound_and_icon_gzip: sum(['funsound.wav', 'dovrel.ico', 'dovrel-256.png']),
  };
}

const site = await serveFolders(webFolder, folder);
const browser = await launchChromium();
try {
  const loads = [];
  for (let i = 0; i < ROUNDS; i++) {
    const page = await openPage(browser, site.origin);
    loads.push(await page.evaluate(() => performance.getEntriesByName('dovrel-ready')[0].startTime));
    await page.context().close();
  }

  // The native and the page's runs take turns, so that both meet the same
  // load from whatever else the machine runs.
  const page = await openPage(browser, site.origin);
  const first = await pageRunMs(page);
  const native = [];
  const runs = [];
  for (let i = 0; i < ROUNDS; i++) {
    native.push(nativeRunMs());
    runs.push(await pageRunMs(page));
  }
  if (page.problems.length) throw new Error(page.problems.join('\n'));
  await page.context().close();

  const figures = {
    rounds: ROUNDS,
    native_run_ms: spread(native),
    page_run_ms: spread(runs),
    page_first_run_ms: first,
    page_to_native: median(runs) / median(native),
    page_load_to_ready_ms: spread(loads),
    weight: pageWeight(),
  };
  writeFileSync(join(webFolder, '..', 'web_speed.json'), `${JSON.stringify(figures, null, 2)}\n`);
  const kib = (n) => `${(n / 1024).toFixed(1)} KiB`;
  console.log(`6 MiB run, median (25th-75th percentile) of ${ROUNDS}: native dovrel ${shown(figures.native_run_ms)}, ` +
    `page ${shown(figures.page_run_ms)} (first run ${first.toFixed(1)} ms), ` +
    `page / native ${figures.page_to_native.toFixed(2)}`);
  console.log(`page load to ready: ${shown(figures.page_load_to_ready_ms)}`);
  console.log(`weight (gzip -9): module ${kib(figures.weight.module_gzip)}, page ${kib(figures.weight.page_gzip)}, ` +
    `sound and icon ${kib(figures.weight.sound_and_icon_gzip)}`);
} finally {
  await browser.close();
  await site.close();
}
