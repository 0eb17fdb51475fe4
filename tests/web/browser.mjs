// The system's Chromium, headless, driven through playwright-core: never a
// browser of playwright's own. Each page gets a fresh context and records
// every console message, page error and request that leaves the page's site.
import { chromium } from 'playwright-core';

export const CHROMIUM = process.env.DOVREL_CHROMIUM || '/usr/bin/chromium';

// Launched with a fresh profile of its own (playwright makes one per
// launch); headless without a sandbox only when running as root, which
// Chromium requires there.
export function launchChromium() {
  return chromium.launch({
    executablePath: CHROMIUM,
    chromiumSandbox: process.getuid?.() !== 0,
    args: ['--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--no-first-run'],
  });
}

// A page of the site at origin, with what it logged in page.problems, what
// it fetched in page.requested and the pickers it opens in
// page.nextFileChooser(). Waits until the page is ready to patch, unless
// told it runs without JavaScript. path: the page's folder on the site.
// device: the context's viewport, and hasTouch and isMobile for a phone.
export async function openPage(browser, origin, { viewport = { width: 1024, height: 720 },
  javaScriptEnabled = true, path = '/', ...device } = {}) {
  const context = await browser.newContext({ viewport, acceptDownloads: true, javaScriptEnabled, ...device });
  const page = await context.newPage();
  page.problems = [];
  page.requested = [];
  page.on('console', (message) => {
    if (message.type() === 'error' || message.type() === 'warning') {
      page.problems.push(`console ${message.type()}: ${message.text()}`);
    }
  });
  page.on('pageerror', (error) => page.problems.push(`page error: ${error.message}`));
  await context.route('**/*', (route) => {
    const url = route.request().url();
    page.requested.push(url);
    if (url.startsWith(`${origin}/`) || url.startsWith('blob:') || url.startsWith('data:')) {
      return route.continue();
    }
    page.problems.push(`request to another site: ${url}`);
    return route.abort();
  });
  // Pickers are caught from the start: a listener added just before a key
  // press can come too late for the picker that press opens.
  const choosers = [];
  const waiting = [];
  page.on('filechooser', (chooser) => (waiting.length ? waiting.shift()(chooser) : choosers.push(chooser)));
  page.nextFileChooser = () =>
    choosers.length ? Promise.resolve(choosers.shift()) : new Promise((resolve) => waiting.push(resolve));
  await page.goto(`${origin}${path}`);
  if (!javaScriptEnabled) return page;
  await pageReady(page);
  return page;
}

// Waits until the page is ready to patch.
export function pageReady(page) {
  return page.waitForFunction(() => performance.getEntriesByName('dovrel-ready').length > 0);
}
