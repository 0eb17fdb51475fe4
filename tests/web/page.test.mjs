// The page in the real browser, worked as a player works it: keyboard only,
// files chosen through the buttons' pickers and by a drop, the dialogs
// answered with Enter, Escape and the arrow keys, the patched ROM taken as
// a download and compared with the native dovrel's result on the same files.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, readFileSync, utimesSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join, relative } from 'node:path';
import { after, before, test } from 'node:test';

import { launchChromium, openPage, pageReady } from './browser.mjs';
import { serveFolders } from './static_server.mjs';
import {
  nativeDovrel, nativePlanBoxes, nativeRomCrc32, runNative, scratchFolder, textShownNatively, webFolder,
  writeCases,
} from './web_test_files.mjs';

const folder = scratchFolder('page');
const cases = Object.fromEntries(writeCases(folder).map((c) => [c.name, c]));
const screenshotPath = process.env.DOVREL_WEB_SCREENSHOT;
const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

let browser;
let site;

before(async () => {
  site = await serveFolders(webFolder, folder);
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
  await site?.close();
});

// The page, checked at the end of each test for anything it logged or
// fetched from elsewhere. options: openPage's.
async function withPage(body, { origin = site.origin, ...options } = {}) {
  const page = await openPage(browser, origin, options);
  try {
    await body(page);
    assert.deepEqual(page.problems, [], 'no console messages, errors or foreign requests');
  } finally {
    await page.context().close();
  }
}

// The focused element shows an outline of its own, as keyboard users need.
const focusShows = (page) => page.evaluate(() => {
  const style = getComputedStyle(document.activeElement);
  return style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 2;
});
const focusedId = (page) => page.evaluate(() => document.activeElement?.id || document.activeElement?.textContent);
const statusText = (page) => page.evaluate(() =>
  [...document.querySelectorAll('#status p')].map((line) => line.textContent).filter(Boolean));
// The status once the chosen ROM's description has come.
async function describedStatus(page) {
  await page.waitForFunction(() => document.getElementById('status-rom').textContent.includes('('));
  return statusText(page);
}

// Presses key on the focused button, which opens a picker, and chooses path.
async function chooseWithKey(page, key, path) {
  await page.keyboard.press(key);
  await (await page.nextFileChooser()).setFiles(path);
}

// The open dialog as a player meets it.
function readBox(page) {
  return page.evaluate(() => {
    const box = document.getElementById('box');
    return {
      caption: document.getElementById('box-caption').textContent,
      text: document.getElementById('box-text').textContent,
      role: box.getAttribute('role'),
      icon: document.getElementById('box-icon').getAttribute('aria-label'),
      buttons: [...document.querySelectorAll('#box-buttons button')].map((b) => b.textContent),
      focused: document.activeElement?.textContent,
      focusShows: getComputedStyle(document.activeElement).outlineStyle !== 'none',
    };
  });
}

// Waits for a dialog, reads it, moves the focus to the button named (with
// the arrow keys) or not, presses key and waits until that dialog is gone.
async function answerBox(page, key, buttonName = null) {
  await page.waitForSelector('#box[open]');
  const box = await readBox(page);
  if (buttonName) {
    for (let i = 0; i < box.buttons.length && (await focusedId(page)) !== buttonName; i++) {
      await page.keyboard.press('ArrowRight');
    }
    assert.equal(await focusedId(page), buttonName);
  }
  await page.keyboard.press(key);
  await page.waitForFunction((text) => !document.getElementById('box').open ||
    document.getElementById('box-text').textContent !== text, box.text);
  return box;
}

// Answers every box of a run until none comes: the header question with
// the answer named, every other box with Enter. Returns the boxes seen:
// none for a run the page showed whole before the press.
async function answerRun(page, headerButton = null) {
  const boxes = [];
  await page.waitForFunction(() => document.getElementById('box').open ||
    !document.body.classList.contains('running'));
  while (await page.evaluate(() => document.getElementById('box').open)) {
    const isQuestion = (await readBox(page)).buttons.length === 3;
    boxes.push(await answerBox(page, 'Enter', isQuestion ? headerButton : null));
    // The next box, or the end of the run, however long the command takes.
    await page.waitForFunction(() => document.getElementById('box').open ||
      !document.body.classList.contains('running'));
  }
  return boxes;
}

// The status once the plan for both files has come, and the plan as the
// page shows it: "This patch looks fine." with what the ROM is, the header
// question with its answers and the one chosen, the name the result gets.
async function plannedStatus(page) {
  await page.waitForFunction(() => !document.getElementById('plan').hidden ||
    /\(.+\)$/.test(document.getElementById('status-patch').textContent));
  return statusText(page);
}
const shownPlan = (page) => page.evaluate(() => {
  const plan = document.getElementById('plan');
  if (plan.hidden) return null;
  const header = document.getElementById('plan-header');
  return {
    looksFine: document.getElementById('plan-looks-fine').textContent,
    header: header.hidden ? null : {
      text: document.getElementById('plan-header-text').textContent,
      answers: [...header.querySelectorAll('input')].map((input) => input.value),
      chosen: header.querySelector('input:checked')?.value ?? null,
    },
    savedAs: document.getElementById('plan-saved-as').textContent,
  };
});
// What the native plan says the patch does for this ROM (dovrel --info).
const nativePatchStatus = (testCase) =>
  execFileSync(nativeDovrel, ['--info', testCase.rom, testCase.patch], { encoding: 'utf8' })
    .match(/^ +for this ROM +(.+)$/m)[1];

const runEnded = (page) => page.waitForFunction(() => !document.body.classList.contains('running'));

// Saves the patched ROM with key (Enter or Space) on the focused button.
async function takeDownload(page, key = 'Enter') {
  const [download] = await Promise.all([page.waitForEvent('download', { timeout: 10000 }), page.keyboard.press(key)]);
  return { name: download.suggestedFilename(), bytes: readFileSync(await download.path()) };
}

// Drops files of the fixtures folder on an element of the page, and waits
// until the page has taken them (its status lines change).
async function dropFiles(page, paths, selector = '#status') {
  const urls = paths.map((path) => `/fixtures/${relative(folder, path)}`);
  const before = (await statusText(page)).join('\n');
  await page.evaluate(async ({ urls, selector }) => {
    const transfer = new DataTransfer();
    for (const url of urls) {
      const blob = await (await fetch(url)).blob();
      transfer.items.add(new File([blob], url.split('/').pop()));
    }
    const target = document.querySelector(selector);
    for (const type of ['dragenter', 'dragover', 'drop']) {
      target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer }));
    }
  }, { urls, selector });
  await page.waitForFunction((shown) => [...document.querySelectorAll('#status p')]
    .map((line) => line.textContent).filter(Boolean).join('\n') !== shown, before);
}

test('keyboard only: both pickers, the plan on the page, one press and the download of a 6 MiB ROM', async () => {
  const testCase = cases['grows-to-6mib'];
  const native = runNative(testCase, folder);
  await withPage(async (page) => {
    const order = [];
    for (let i = 0; i < 4; i++) {
      await page.keyboard.press('Tab');
      order.push(await focusedId(page));
      assert.ok(await focusShows(page), `the focus shows on ${order.at(-1)}`);
    }
    assert.deepEqual(order, ['load-rom', 'load-patch', 'patch', 'help'], 'the focus order');

    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focusedId(page), 'load-rom');
    await chooseWithKey(page, 'Enter', testCase.rom);
    await page.keyboard.press('Tab');
    await chooseWithKey(page, 'Space', testCase.patch);
    await describedStatus(page);
    assert.deepEqual(await plannedStatus(page),
      [`ROM: game.smc (CRC32 ${nativeRomCrc32(testCase.rom)})`, `Patch: huge.ips (${nativePatchStatus(testCase)})`]);
    assert.equal(await page.getAttribute('#status-patch', 'title'), 'huge.ips');
    const plan = await shownPlan(page);
    assert.ok(native.printed.includes(plan.looksFine), plan.looksFine);
    assert.equal(plan.header, null, 'no header question for this ROM');
    assert.match(plan.savedAs, /\bhuge\.smc\b/);
    assert.equal(await focusedId(page), 'patch', 'with both files chosen, Enter patches');

    await page.keyboard.press('Enter');
    assert.deepEqual(await answerRun(page), [], 'one press, no dialog');
    assert.equal(await focusedId(page), 'download');
    const crc32 = native.printed.match(/CRC32 of the patched ROM: ([0-9A-F]{8})/)[1];
    assert.deepEqual(await statusText(page), [`Patched game.smc (CRC32 ${crc32})`]);
    const notes = await page.textContent('#result-notes');
    for (const notice of nativePlanBoxes(testCase.rom, testCase.patch).slice(1)) {
      assert.ok(notes.includes(notice.text), `the page says after the run: ${notice.text}`);
    }
    assert.match(await page.textContent('#saving'), /original file on your device stays as it was/);

    const download = await takeDownload(page);
    assert.equal(download.name, 'huge.smc', "the hack's name with the ROM's extension");
    assert.ok(download.bytes.equals(native.rom), 'the same bytes as the native program');
    if (screenshotPath) await page.locator('main').screenshot({ path: screenshotPath });
  });
});

// The download is named after the hack, so it is never taken for the
// original, and the page says so before it is saved.
test('the patched ROM is saved as the hack\'s name with the ROM\'s extension', async () => {
  const testCase = cases.headered;
  const named = join(folder, 'as downloaded');
  mkdirSync(named, { recursive: true });
  const rom = join(named, 'EarthBound.smc');
  const patch = join(named, 'Hack v1.ips');
  copyFileSync(testCase.rom, rom);
  copyFileSync(testCase.patch, patch);
  const native = runNative(testCase, folder);
  await withPage(async (page) => {
    await dropFiles(page, [rom, patch]);
    await describedStatus(page);
    await page.keyboard.press('Enter');
    await answerRun(page);
    assert.equal(await page.textContent('#download'), 'Save Hack v1.smc');
    const download = await takeDownload(page);
    assert.equal(download.name, 'Hack v1.smc');
    assert.ok(download.bytes.equals(native.rom), 'the same bytes as the native program');
  });
});

test('a drop of a hack folder\'s files, and the header question answered No by keyboard', async () => {
  const testCase = cases['unheadered-no'];
  const native = runNative(testCase, folder);
  const readme = join(folder, 'README.txt');
  writeFileSync(readme, 'Apply hack.ips to a clean ROM.\n');
  await withPage(async (page) => {
    await dropFiles(page, [testCase.patch, readme, testCase.rom]);
    await describedStatus(page);
    assert.deepEqual(await plannedStatus(page), [`ROM: game.sfc (CRC32 ${nativeRomCrc32(testCase.rom)})`,
      `Patch: hack.ips (${nativePatchStatus(testCase)})`, 'Left out: README.txt']);
    const { header } = await shownPlan(page);
    assert.ok(native.printed.includes(header.text) ||
      nativePlanBoxes(testCase.rom, testCase.patch).some((box) => box.text === header.text), header.text);
    assert.deepEqual(header.answers, ['Yes', 'No']);
    // From "Patch the ROM" to the question's answers, No, and back.
    assert.equal(await focusedId(page), 'patch');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    assert.ok(await focusShows(page), 'the focus shows on the answers');
    await page.keyboard.press(header.chosen === 'No' ? 'ArrowLeft' : 'ArrowRight');
    if (header.chosen === 'No') await page.keyboard.press('ArrowRight');
    assert.equal((await shownPlan(page)).header.chosen, 'No');
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focusedId(page), 'patch');
    await page.keyboard.press('Enter');
    assert.deepEqual(await answerRun(page), [], 'answered on the page, no dialog');
    const download = await takeDownload(page);
    assert.equal(download.name, 'hack.sfc');
    assert.ok(download.bytes.equals(native.rom), 'the same bytes as the native program');
  });
});

test('a BPS patch dropped with its ROM gives the native result, saved with Space', async () => {
  const testCase = cases.bps;
  const native = runNative(testCase, folder);
  await withPage(async (page) => {
    await dropFiles(page, [testCase.rom, testCase.patch]);
    assert.deepEqual((await plannedStatus(page))[1], `Patch: hack.bps (${nativePatchStatus(testCase)})`);
    await page.keyboard.press('Enter');
    assert.deepEqual(await answerRun(page), []);
    assert.equal(await page.evaluate(() => document.activeElement.tagName), 'BUTTON', 'the save button is a button');
    const download = await takeDownload(page, 'Space');
    assert.ok(download.bytes.equals(native.rom), 'the same bytes as the native program');
  });
});

// Zips as hacks are downloaded: the entry that fits is inflated by the
// browser and taken, and the page says which; of two that nothing decides
// between, the player chooses from the archive's list.
test('a zip chosen as the patch: the entry that fits is taken and said, one press', async () => {
  const testCase = cases['zip-bps-that-fits'];
  const native = runNative(testCase, folder);
  const taken = native.printed.match(/^Patch: .+ in .+$/m)[0];
  await withPage(async (page) => {
    await page.keyboard.press('Tab');
    await chooseWithKey(page, 'Enter', testCase.rom);
    await page.keyboard.press('Tab');
    await chooseWithKey(page, 'Enter', testCase.patch);
    assert.equal((await plannedStatus(page))[1], `${taken}; ${nativePatchStatus(testCase)}`);
    assert.match((await shownPlan(page)).savedAs, /\bHack v1\.sfc\b/);
    await page.keyboard.press('Enter');
    assert.deepEqual(await answerRun(page), []);
    const download = await takeDownload(page);
    assert.equal(download.name, 'Hack v1.sfc');
    assert.ok(download.bytes.equals(native.rom), 'the same bytes as the native program');
  });
});

// The page writes nothing in place, so a ROM kept zipped is taken out of
// its zip; the native program's run on the ROM unzipped is the reference.
test('a zip chosen as the ROM: the ROM inside is taken, said and patched', async () => {
  const testCase = cases['rom-in-zip'];
  const native = runNative(cases['unheadered-points-no'], folder);
  await withPage(async (page) => {
    await page.keyboard.press('Tab');
    await chooseWithKey(page, 'Enter', testCase.rom);
    await page.keyboard.press('Tab');
    await chooseWithKey(page, 'Enter', testCase.patch);
    const [romLine] = await plannedStatus(page);
    assert.match(romLine, /^ROM: EarthBound\.sfc in EarthBound\.zip\b/);
    await page.keyboard.press('Enter');
    assert.deepEqual(await answerRun(page), []);
    const download = await takeDownload(page);
    assert.equal(download.name, 'plain.sfc');
    assert.ok(download.bytes.equals(native.rom), 'the same bytes as the native program on the ROM unzipped');
  });
});

test('a zip of two patches nothing decides between: the player chooses one from its list', async () => {
  const testCase = cases['zip-choose'];
  const native = runNative(testCase, folder);
  await withPage(async (page) => {
    await page.keyboard.press('Tab');
    await chooseWithKey(page, 'Enter', testCase.rom);
    await page.keyboard.press('Tab');
    await chooseWithKey(page, 'Enter', testCase.patch);
    await page.waitForSelector('#plan-entries:not([hidden])');
    const names = await page.$$eval('#plan-entries input', (all) => all.map((input) => input.value));
    assert.deepEqual(names, ['hack-a.ips', 'hack-b.ips']);
    await page.click(`#plan-entries input[value="${testCase.entry}"]`);
    await page.waitForSelector('#plan-entries', { state: 'hidden' });
    // Neither patch shows which ROM it is for: the line names the entry only.
    assert.equal((await plannedStatus(page))[1], native.printed.match(/^Patch: .+ in .+$/m)[0]);
    await page.focus('#patch');
    await page.keyboard.press('Enter');
    await answerRun(page);
    const download = await takeDownload(page);
    assert.ok(download.bytes.equals(native.rom), 'the same bytes as the native program');
  });
});

// The default comes from the files, and the native program says which
// answer they point to: on the page it is chosen before the press, and one
// press takes it.
for (const name of ['unheadered-points-no', 'remove-header-yes']) {
  test(`${name}: the header question on the page has the answer the patch points to chosen`, async () => {
    const testCase = cases[name];
    const native = runNative(testCase, folder);
    const pointed = runNative({ ...testCase, name: `${name}-asked`, nativeOptions: [] }, folder)
      .printed.match(/The patch points to (Yes|No)/)[1];
    await withPage(async (page) => {
      await dropFiles(page, [testCase.rom, testCase.patch]);
      await plannedStatus(page);
      assert.equal((await shownPlan(page)).header.chosen, pointed);
      await page.keyboard.press('Enter');
      assert.deepEqual(await answerRun(page), []);
      const download = await takeDownload(page);
      assert.ok(download.bytes.equals(native.rom), 'the same bytes as the native program');
    });
  });
}

// Nothing points to an answer: none is chosen on the page, and the press
// asks, in a dialog whose focus starts on its default, Cancel.
test('unheadered-nowhere: with nothing to point to, the press asks, the focus on Cancel', async () => {
  const testCase = cases['unheadered-nowhere'];
  await withPage(async (page) => {
    await dropFiles(page, [testCase.rom, testCase.patch]);
    await plannedStatus(page);
    assert.equal((await shownPlan(page)).header.chosen, null);
    await page.keyboard.press('Enter');
    await page.waitForSelector('#box[open]');
    const question = await readBox(page);
    assert.deepEqual(question.buttons, ['Yes', 'No', 'Cancel']);
    assert.equal(question.focused, 'Cancel');
    assert.ok(question.focusShows, 'the focus shows on the question\'s button');
    assert.equal(question.icon, 'Warning');
    await answerBox(page, 'Escape');
    await answerBox(page, 'Enter');
    await runEnded(page);
  });
});

test('a drop without a ROM keeps the ROM chosen before', async () => {
  const testCase = cases.headered;
  await withPage(async (page) => {
    await page.keyboard.press('Tab');
    await chooseWithKey(page, 'Enter', testCase.rom);
    await describedStatus(page);
    await dropFiles(page, [testCase.patch]);
    const status = await plannedStatus(page);
    assert.match(status[0], /^ROM: game\.smc \(/);
    assert.equal(status[1], `Patch: hack.ips (${nativePatchStatus(testCase)})`);
  });
});

// A browser names no folders: two files are one when their names, dates and
// bytes agree, and two copies of one ROM from different days are two files.
test('two files of one name and the same bytes but different dates are two files', async () => {
  const testCase = cases.headered;
  const copy = join(folder, 'older copy', 'game.smc');
  mkdirSync(join(folder, 'older copy'), { recursive: true });
  copyFileSync(testCase.rom, copy);
  utimesSync(copy, new Date('2020-05-01T12:00:00Z'), new Date('2020-05-01T12:00:00Z'));
  await withPage(async (page) => {
    await page.keyboard.press('Tab');
    await chooseWithKey(page, 'Enter', testCase.rom);
    await page.keyboard.press('Tab');
    await chooseWithKey(page, 'Enter', copy);
    await page.keyboard.press('Enter');
    const box = await answerBox(page, 'Enter');
    assert.notEqual(box.caption, 'Huh?');
    assert.ok(nativePlanBoxes(testCase.rom, copy).some((planned) => planned.text === box.text), box.text);
  });
});

test('Escape on the header question cancels, and nothing is offered', async () => {
  const testCase = cases['unheadered-nowhere'];
  await withPage(async (page) => {
    await dropFiles(page, [testCase.rom, testCase.patch]);
    await plannedStatus(page);
    await page.keyboard.press('Enter');
    const question = await answerBox(page, 'Escape');
    assert.equal(question.buttons.length, 3);
    const cancelled = await answerBox(page, 'Escape');
    await runEnded(page);
    assert.equal(cancelled.text, 'Patching cancelled.  The ROM was not changed.');
    assert.deepEqual(await statusText(page), ['Cancelled: nothing was changed']);
    assert.equal(await page.isVisible('#saving'), false);
    // The choices stay: the next press asks again.
    assert.equal(await focusedId(page), 'patch');
    await page.keyboard.press('Enter');
    const again = await answerBox(page, 'Escape');
    assert.deepEqual(again.buttons, question.buttons);
    await answerBox(page, 'Enter');
    await runEnded(page);
  });
});

// "This patch looks fine." and its warning are on the page before the
// press: not pressing is its Cancel, and nothing is read or made before.
test('"This patch looks fine." and its warning are on the page, and nothing is made before the press', async () => {
  const testCase = cases.headered;
  const native = runNative(testCase, folder);
  await withPage(async (page) => {
    await dropFiles(page, [testCase.rom, testCase.patch]);
    await plannedStatus(page);
    const { looksFine } = await shownPlan(page);
    assert.match(looksFine, /^This patch looks fine\.\n\nThis is not a clean EarthBound \(USA\) ROM/);
    assert.ok(native.printed.includes(looksFine), looksFine);
    assert.equal(await page.isVisible('#saving'), false);
    assert.equal(await page.evaluate(() => document.getElementById('box').open), false);
  });
});

test('a ROM that already has the patch gets that one box and nothing else', async () => {
  const testCase = cases['already-patched'];
  await withPage(async (page) => {
    await dropFiles(page, [testCase.rom, testCase.patch]);
    assert.equal((await plannedStatus(page))[1], 'Patch: hack.ips (already applied)');
    assert.equal(await page.isVisible('#plan'), false);
    await page.keyboard.press('Enter');
    const boxes = await answerRun(page);
    await runEnded(page);
    assert.deepEqual(boxes.map((box) => box.text), ['This ROM already has this patch.  Nothing was changed.']);
    assert.deepEqual(await statusText(page), ['Already patched: nothing was changed']);
    assert.equal(await page.isVisible('#saving'), false);
  });
});

test('a readme is "not a ROM" as soon as it is chosen, refused, and never taken by a drop', async () => {
  const testCase = cases.headered;
  const readme = join(folder, 'readme.txt');
  writeFileSync(readme, 'Apply hack.ips to a clean ROM.\n');
  await withPage(async (page) => {
    await page.keyboard.press('Tab');
    await chooseWithKey(page, 'Enter', readme);
    assert.deepEqual(await describedStatus(page), ['ROM: readme.txt (not a ROM)', 'Patch: (none)']);
    await page.keyboard.press('Tab');
    await chooseWithKey(page, 'Enter', testCase.patch);
    await page.keyboard.press('Enter');
    const refusal = await answerBox(page, 'Enter');
    await runEnded(page);
    assert.equal(refusal.icon, 'Error');
    assert.ok(textShownNatively(refusal.text, { printed: '' }, nativePlanBoxes(readme, testCase.patch)), refusal.text);
    assert.equal(await page.isVisible('#saving'), false);

    await dropFiles(page, [readme, testCase.patch]);
    await page.waitForFunction(() => document.getElementById('status-note').textContent !== '');
    assert.deepEqual(await statusText(page), ['ROM: (none)', 'Patch: hack.ips', 'Left out: readme.txt']);
  });
});

test('a cut patch shows its error and offers no download', async () => {
  const testCase = cases['cut-patch'];
  const native = runNative(testCase, folder);
  await withPage(async (page) => {
    await page.keyboard.press('Tab');
    await chooseWithKey(page, 'Enter', testCase.rom);
    await page.keyboard.press('Tab');
    await chooseWithKey(page, 'Enter', testCase.patch);
    await page.keyboard.press('Enter');
    const failure = await answerBox(page, 'Escape');
    await runEnded(page);
    assert.equal(failure.role, 'alertdialog');
    assert.equal(failure.icon, 'Error');
    assert.deepEqual(failure.buttons, ['OK']);
    assert.ok(native.printed.includes(failure.text), failure.text);
    assert.equal(await page.isVisible('#saving'), false);
    assert.deepEqual(await statusText(page), ['Not patched: see the message']);
    assert.equal(await focusedId(page), 'patch');
  });
});

test('opened from the disk, the page says how to open it instead', async () => {
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    await page.goto(`file://${webFolder}/index.html`);
    await page.waitForSelector('#page-failure:not([hidden])', { timeout: 10000 });
    assert.match(await page.textContent('#page-failure'), /Serve its folder over HTTP/);
  } finally {
    await context.close();
  }
});

test('one file chosen as both the ROM and the patch is one file to the command', async () => {
  const testCase = cases.headered;
  const native = runNative({ ...testCase, name: 'same-file', patch: testCase.rom }, folder, false);
  await withPage(async (page) => {
    await page.keyboard.press('Tab');
    await chooseWithKey(page, 'Enter', testCase.rom);
    await page.keyboard.press('Tab');
    await chooseWithKey(page, 'Enter', testCase.rom);
    await page.keyboard.press('Enter');
    const box = await answerBox(page, 'Enter');
    assert.equal(box.caption, 'Huh?');
    assert.equal(box.icon, 'Warning');
    assert.ok(native.printed.includes(box.text), box.text);
  });
});

// The sound comes with the page, so a tab kept open offline still plays it
// after a success, and asks the network for nothing.
test('offline after loading, a run patches, plays its sound and logs nothing', async () => {
  const testCase = cases.headered;
  const native = runNative(testCase, folder);
  await withPage(async (page) => {
    // Everything the page loads by itself is in; then the network goes.
    await page.waitForLoadState('networkidle');
    await page.context().setOffline(true);
    const requestedBefore = page.requested.length;
    await page.keyboard.press('Tab');
    await chooseWithKey(page, 'Enter', testCase.rom);
    await page.keyboard.press('Tab');
    await chooseWithKey(page, 'Enter', testCase.patch);
    await page.keyboard.press('Enter');
    await answerRun(page);
    const download = await takeDownload(page);
    assert.ok(download.bytes.equals(native.rom), 'the same bytes as the native program');
    assert.deepEqual(page.requested.slice(requestedBefore).filter((url) => url.startsWith(site.origin)), [],
      'nothing fetched offline');
  });
});

// Visited once from a folder of a site, the page opens and patches with the
// server gone, as a phone away from the network does.
test('served from a subfolder, the page opens and patches again once the server has stopped', async () => {
  const testCase = cases.headered;
  const native = runNative(testCase, folder);
  const subfolder = await serveFolders(webFolder, folder, '/games/dovrel/');
  try {
    await withPage(async (page) => {
      await page.evaluate(() => navigator.serviceWorker.ready);
      await subfolder.close();
      await page.reload();
      await pageReady(page);
      await page.keyboard.press('Tab');
      await chooseWithKey(page, 'Enter', testCase.rom);
      await page.keyboard.press('Tab');
      await chooseWithKey(page, 'Enter', testCase.patch);
      await page.keyboard.press('Enter');
      await answerRun(page);
      const download = await takeDownload(page);
      assert.ok(download.bytes.equals(native.rom), 'the same bytes as the native program');
    }, { origin: subfolder.origin, path: '/games/dovrel/' });
  } finally {
    await subfolder.close();
  }
});

test('installable: the manifest and its icon, with nothing missing', async () => {
  await withPage(async (page) => {
    await page.evaluate(() => navigator.serviceWorker.ready);
    const session = await page.context().newCDPSession(page);
    const { errors: manifestErrors, url } = await session.send('Page.getAppManifest');
    assert.deepEqual(manifestErrors, []);
    assert.equal(url, `${site.origin}/dovrel.webmanifest`);
    // A test's browser context is an incognito one, where nothing installs:
    // that is the context's error, not the page's.
    const { installabilityErrors } = await session.send('Page.getInstallabilityErrors');
    assert.deepEqual(installabilityErrors.filter((error) => error.errorId !== 'in-incognito'), []);
    const icon = await page.evaluate(async () => {
      const bitmap = await createImageBitmap(await (await fetch('dovrel-256.png')).blob());
      return [bitmap.width, bitmap.height];
    });
    assert.deepEqual(icon, [256, 256]);
  });
});

// A phone's buttons are tapped, and nothing can be dropped on it.
for (const [device, options, phone] of [
  ['a desktop', {}, false],
  ['a phone', { viewport: { width: 360, height: 740 }, hasTouch: true, isMobile: true }, true],
]) {
  test(`on ${device} the page and its help speak of what a player does there`, async () => {
    await withPage(async (page) => {
      const [purpose, hint] = await statusText(page);
      assert.match(purpose, /\bIPS, BPS or UPS patch\b.*\bEarthBound ROM\b/);
      await page.click('#help');
      const help = (await answerBox(page, 'Escape')).text;
      if (phone) {
        for (const text of [hint, help]) {
          assert.doesNotMatch(text, /\b(click|drop)/i);
          assert.match(text, /\btap\b/i);
        }
      } else {
        assert.match(hint, /^Drop a ROM and a patch here/);
        assert.match(help, /\bdrop the ROM and the patch on this page/);
      }
      assert.ok(help.includes(`${phone ? 'tap' : 'click'} 'Load EB ROM'`), help);
    }, options);
  });
}

test('without JavaScript the page says what it needs', async () => {
  await withPage(async (page) => {
    assert.match(await page.textContent('noscript'), /needs JavaScript/);
    assert.ok(await page.isVisible('.noscript'));
  }, { javaScriptEnabled: false });
});

// A phone, and a 1280-pixel window at 200% zoom (640 CSS pixels).
for (const viewport of [{ width: 360, height: 740 }, { width: 640, height: 400 }]) {
  test(`at ${viewport.width} CSS pixels nothing is cut off, the dialogs neither`, async () => {
    await withPage(async (page) => {
      const fits = () => page.evaluate(() => {
        const width = document.documentElement.clientWidth;
        const inside = (element) => {
          const box = element.getBoundingClientRect();
          return box.left >= 0 && box.right <= width;
        };
        return document.documentElement.scrollWidth <= width &&
          [...document.querySelectorAll('button, #status, h1, .privacy')].filter((e) => e.offsetParent)
            .every(inside);
      });
      assert.ok(await fits(), 'the page fits');
      await page.keyboard.press('Tab');
      await page.keyboard.press('Tab');
      await page.keyboard.press('Tab');
      await page.keyboard.press('Tab');
      await page.keyboard.press('Enter');  // Help?
      await page.waitForSelector('#box[open]');
      assert.ok(await fits(), 'the help dialog fits');
      const help = await answerBox(page, 'Enter');
      assert.match(help.text, /^Dovrel \d+\.\d+ applies a hack/);
      for (const label of await page.$$eval('.buttons button', (all) => all.map((b) => b.textContent))) {
        assert.ok(help.text.includes(`'${label}'`), `the help names the button ${label}`);
      }
    }, { viewport });
  });
}

test('accessibility: no axe violations, on the page, with a dialog open, or with the plan shown', async () => {
  await withPage(async (page) => {
    await page.addScriptTag({ content: axeSource });
    const violations = () => page.evaluate(async () =>
      (await globalThis.axe.run(document)).violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target).join(' ')}`));
    assert.deepEqual(await violations(), []);
    await page.click('#help');
    await page.waitForSelector('#box[open]');
    assert.deepEqual(await violations(), []);
    await answerBox(page, 'Escape');
    // The plan on the page, its header question with its answers.
    const testCase = cases['unheadered-points-no'];
    await dropFiles(page, [testCase.rom, testCase.patch]);
    await plannedStatus(page);
    assert.ok((await shownPlan(page)).header);
    assert.deepEqual(await violations(), []);
  });
});

// "Make a patch", at a phone's width: the clean ROM and the hack chosen by
// keyboard, a BPS patch made in the worker with its bar filling, taken as a
// download named after the hack and applied by the native dovrel to the
// ROM, which then equals the hack.
test('make a patch: a BPS patch of a hack grown to 4 MiB, downloaded and applied natively', async () => {
  const clean = join(folder, 'make', 'EarthBound.sfc');
  const hack = join(folder, 'make', 'Hack v1.smc');
  await withPage(async (page) => {
    await page.focus('#make summary');
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => document.getElementById('make').open), true);
    await page.keyboard.press('Tab');
    assert.equal(await focusedId(page), 'load-original');
    await chooseWithKey(page, 'Enter', clean);
    await page.keyboard.press('Tab');
    await chooseWithKey(page, 'Space', hack);
    assert.equal(await page.textContent('#make-hack-name'), 'Hack v1.smc');
    assert.equal(await focusedId(page), 'make-patch', 'with both files chosen, Enter makes');
    assert.equal(await page.evaluate(() => document.querySelector('input[name="make-format"]:checked')
      .parentElement.textContent.trim()), 'BPS', 'BPS is the default');
    await page.evaluate(() => {
      // Every value the bar shows, to see it move while the page stays live.
      globalThis.barValues = [];
      new MutationObserver(() => globalThis.barValues.push(document.getElementById('make-progress').value))
        .observe(document.getElementById('make-progress'), { attributes: true });
    });
    await page.keyboard.press('Enter');
    await page.waitForSelector('#make-saving:not([hidden])', { timeout: 60000 });
    const bar = await page.evaluate(() => {
      const progress = document.getElementById('make-progress');
      return { hidden: progress.hidden, value: progress.value, max: progress.max };
    });
    assert.deepEqual(bar, { hidden: false, value: 100, max: 100 }, 'the bar reached its end');
    const shown = await page.evaluate(() => globalThis.barValues);
    assert.ok(shown.some((value) => value > 0 && value < 100), `the bar moved on the way: ${shown}`);
    assert.match(await page.textContent('#make-summary'), /^BPS patch, [\d,]+ bytes, [\d,]+ actions?$/);
    const lines = await page.textContent('#make-lines');
    assert.match(lines, /^from EarthBound\.sfc: 3,145,728 bytes, CRC32 [0-9A-F]{8}\n/);
    assert.match(lines, /\nto Hack v1\.smc: 4,194,304 bytes, CRC32 [0-9A-F]{8}\n$/);
    assert.equal(await focusedId(page), 'make-download');
    assert.equal(await page.textContent('#make-download'), 'Save Hack v1.bps');
    const fits = await page.evaluate(() => document.documentElement.scrollWidth <=
      document.documentElement.clientWidth);
    assert.ok(fits, 'the view fits at a phone\'s width');

    const download = await takeDownload(page);
    assert.equal(download.name, 'Hack v1.bps', "the hack's name with the patch's extension");
    const work = join(folder, 'native-make');
    mkdirSync(work, { recursive: true });
    const rom = join(work, 'EarthBound.sfc');
    const patch = join(work, 'Hack v1.bps');
    copyFileSync(clean, rom);
    writeFileSync(patch, download.bytes);
    execFileSync(nativeDovrel, ['--no-backup', rom, patch], { stdio: 'ignore' });
    assert.ok(readFileSync(rom).equals(readFileSync(hack)), 'the patched ROM is the hack, byte for byte');
  }, { viewport: { width: 360, height: 740 } });
});

test('make a patch: IPS and UPS too, a missing file said, and no axe violations', async () => {
  const clean = join(folder, 'make', 'EarthBound.sfc');
  const hack = join(folder, 'make', 'Hack v1.smc');
  await withPage(async (page) => {
    await page.addScriptTag({ content: axeSource });
    const violations = () => page.evaluate(async () =>
      (await globalThis.axe.run(document)).violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target).join(' ')}`));
    await page.click('#make summary');
    assert.deepEqual(await violations(), []);
    await page.click('#make-patch');
    await page.waitForFunction(() => document.getElementById('make-summary').textContent !== '');
    assert.match(await page.textContent('#make-summary'), /^Choose the clean ROM first/);
    assert.equal(await page.isHidden('#make-saving'), true);
    await page.click('#load-original');
    await (await page.nextFileChooser()).setFiles(clean);
    await page.click('#load-hack');
    await (await page.nextFileChooser()).setFiles(hack);
    for (const [format, pattern] of [['IPS', /^IPS patch, [\d,]+ bytes, [\d,]+ records?$/],
      ['UPS', /^UPS patch, [\d,]+ bytes, [\d,]+ hunks?$/]]) {
      await page.click(`.make-format label:has-text("${format}")`);
      await page.click('#make-patch');
      await page.waitForSelector('#make-saving:not([hidden])', { timeout: 60000 });
      assert.match(await page.textContent('#make-summary'), pattern);
      assert.equal(await page.isHidden('#make-progress'), true, 'the bar is for BPS');
      assert.equal(await page.textContent('#make-download'), `Save Hack v1.${format.toLowerCase()}`);
      assert.deepEqual(await violations(), []);
    }
  });
});
