// The web page's memory over many runs in one tab: a 48 MiB IPS patch
// applied to a 3 MiB ROM twelve times, the files dropped afresh each time as
// a player would, every box answered with its default, the download offered.
// After each run the page's garbage is collected and the renderer's memory
// read from /proc (resident and private). A measurement, not a test: it
// asserts nothing. Prints the figures and writes them to
// build-web/web_memory.json.
//   node bench/web_memory.mjs FILES_FOLDER   (scripts/bench_web.sh runs it)
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { launchChromium, openPage } from '../tests/web/browser.mjs';
import { serveFolders } from '../tests/web/static_server.mjs';
import { webFolder } from '../tests/web/web_test_files.mjs';

const RUNS = Number(process.env.DOVREL_MEMORY_RUNS || 12);
const filesFolder = process.argv[2];
const mib = (bytes) => bytes / (1 << 20);

// Resident and private memory of a process, in MiB.
function processMemory(pid) {
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  const field = (name) => Number(rollup.match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm'))[1]) * 1024;
  return { rss: mib(field('Rss')), private: mib(field('Private_Clean') + field('Private_Dirty')) };
}

async function rendererMemory(browserSession, pageSession) {
  await pageSession.send('HeapProfiler.collectGarbage');
  const { processInfo } = await browserSession.send('SystemInfo.getProcessInfo');
  const renderers = processInfo.filter((info) => info.type === 'renderer').map((info) => processMemory(info.id));
  const { usedSize } = await pageSession.send('Runtime.getHeapUsage');
  return {
    rss: renderers.reduce((sum, m) => sum + m.rss, 0),
    private: renderers.reduce((sum, m) => sum + m.private, 0),
    js_heap: mib(usedSize),
  };
}

// One run: the two files dropped, "Patch the ROM" pressed, each box's
// focused (default) button pressed as it opens, until the download is
// offered. The files' bytes are fetched once and kept by the page.
function pageRun(page) {
  return page.evaluate(async () => {
    if (!globalThis.benchFiles) {
      globalThis.benchFiles = await Promise.all(['game.smc', 'large hack.ips'].map(async (name) =>
        [name, await (await fetch(`/fixtures/${encodeURIComponent(name)}`)).blob()]));
    }
    const transfer = new DataTransfer();
    for (const [name, blob] of globalThis.benchFiles) transfer.items.add(new File([blob], name));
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
          resolve();
        }
      });
      watching.observe(saving, { attributes: true, attributeFilter: ['hidden'] });
    });
    const start = performance.now();
    document.getElementById('patch').click();
    await offered;
    answering.disconnect();
    return performance.now() - start;
  });
}

const site = await serveFolders(webFolder, filesFolder);
const browser = await launchChromium();
try {
  const page = await openPage(browser, site.origin);
  const browserSession = await browser.newBrowserCDPSession();
  const pageSession = await page.context().newCDPSession(page);
  const loaded = await rendererMemory(browserSession, pageSession);
  const runs = [];
  for (let i = 0; i < RUNS; i++) {
    const ms = await pageRun(page);
    runs.push({ ms, ...(await rendererMemory(browserSession, pageSession)) });
  }
  if (page.problems.length) throw new Error(page.problems.join('\n'));
  const patchMib = mib(readFileSync(join(filesFolder, 'large hack.ips')).length);
  const figures = { patch_mib: patchMib, runs: RUNS, loaded, after_each_run: runs };
  writeFileSync(join(webFolder, '..', 'web_memory.json'), `${JSON.stringify(figures, null, 2)}\n`);
  const shown = (m) => `${m.rss.toFixed(0)} MiB resident, ${m.private.toFixed(0)} MiB private, ` +
    `JS heap ${m.js_heap.toFixed(0)} MiB`;
  console.log(`renderer memory, ${RUNS} runs of a ${patchMib.toFixed(1)} MiB patch in one tab:`);
  console.log(`  loaded:          ${shown(loaded)}`);
  console.log(`  after run 1:     ${shown(runs[0])}`);
  console.log(`  after run ${RUNS}:    ${shown(runs.at(-1))}`);
  console.log(`  private after each run: ${runs.map((r) => r.private.toFixed(0)).join(' ')} MiB`);
  console.log(`  run time:        ${runs.map((r) => (r.ms / 1000).toFixed(2)).join(' ')} s`);
} finally {
  await browser.close();
  await site.close();
}
