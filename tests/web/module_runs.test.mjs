// The plan in the WebAssembly module, run as the page runs it (through
// patch_runner.mjs and its seam) on every case, equals the native dovrel:
// the same ending, the same bytes, and boxes the native program shows too.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { before, test } from 'node:test';

import {
  planFiles, readChosenFile, readDropped, runPatch, runPlanned, sortDropped, startDovrel,
} from '../../shell/web/patch_runner.mjs';
import {
  chosenFile, nativeDovrel, nativePlanBoxes, runNative, scratchFolder, shownNatively, textShownNatively, webFolder,
  writeCases,
} from './web_test_files.mjs';

const folder = scratchFolder('module');
const cases = writeCases(folder);
const caseNamed = (name) => cases.find((c) => c.name === name);

// The native program refuses a zip as the ROM (it patches the ROM in
// place); the page takes the ROM out of it. Such a case's reference is the
// native run of the case with the same ROM unzipped and the same patch.
const UNZIPPED = { 'rom-in-zip': { reference: 'unheadered-points-no', romName: 'EarthBound.sfc' } };
const referenceOf = (testCase) => (UNZIPPED[testCase.name] ? caseNamed(UNZIPPED[testCase.name].reference) : testCase);
const romNameOf = (testCase, rom) => UNZIPPED[testCase.name]?.romName ?? rom.name;

// One module for every run, as one page serves many.
let dovrel;

// Runs rom and patch in the module, answering a header question as told
// (its answer named in lower case) and every other box with its default,
// unless answers names a box's kind and the label to press on it. Returns
// the run and the boxes it showed.
async function run(rom, patch, headerAnswer = 'cancel', answers = {}, entry = '') {
  const boxes = [];
  const ran = await runPatch(dovrel, rom, patch, (box) => {
    boxes.push(box);
    if (answers[box.kind]) return Promise.resolve(answers[box.kind]);
    if (box.kind === 'add_header' || box.kind === 'remove_header') {
      return Promise.resolve(box.buttons.find((label) => label.toLowerCase() === headerAnswer));
    }
    return Promise.resolve(box.defaultButton);
  }, entry);
  return { ...ran, boxes };
}

before(async () => {
  const createDovrel = createRequire(import.meta.url)(join(webFolder, 'dovrel.js'));
  dovrel = await startDovrel(createDovrel);
});

for (const testCase of cases) {
  test(`${testCase.name}: the module's run equals the native program's`, async () => {
    const native = runNative(referenceOf(testCase), folder);
    const rom = chosenFile(testCase.rom);
    const ran = await run(rom, chosenFile(testCase.patch), testCase.headerAnswer, {}, testCase.entry);

    assert.equal(['patched', 'already_patched'].includes(ran.outcome), native.succeeded, `outcome ${ran.outcome}`);
    if (ran.outcome === 'patched') {
      assert.ok(ran.result, 'a patched ROM to offer');
      assert.ok(Buffer.from(ran.result).equals(native.rom), 'the same bytes as the native program');
      const crc32 = native.printed.match(/CRC32 of the patched ROM: ([0-9A-F]{8})/)[1];
      assert.equal(ran.status, `Patched ${romNameOf(testCase, rom)} (CRC32 ${crc32})`);
    } else {
      assert.equal(ran.result, null, 'nothing to offer');
      assert.ok(UNZIPPED[testCase.name] || Buffer.from(rom.bytes).equals(native.rom), 'the native ROM unchanged too');
    }
    if (ran.outcome === 'already_patched') {
      assert.deepEqual(ran.boxes.map((box) => box.text), ['This ROM already has this patch.  Nothing was changed.'],
        'the only box');
    }
    assert.ok(ran.boxes.length > 0);
    const planned = nativePlanBoxes(testCase.rom, testCase.patch);
    for (const box of ran.boxes) {
      assert.ok(shownNatively(box, native, planned), `the native side shows it too: ${box.text}`);
    }
    assert.ok(!ran.boxes.some((box) => box.kind === 'backup'), 'the backup question is never put on the page');
  });
}

// The page's one step: the plan shown before the press (what the patch does
// for this ROM, as dovrel --info says it), the header question answered on
// the page with the answer the case gives, and one press: the same bytes as
// the native program, no dialog, the notices for the page to show. (The
// two cases whose question the native program cancels are left out.)
const cancelledNatively = ['unheadered-cancel', 'unheadered-nowhere'];
for (const testCase of cases.filter((c) => !cancelledNatively.includes(c.name))) {
  test(`${testCase.name}: planned before the press, one press gives the native result`, async () => {
    const reference = referenceOf(testCase);
    const native = runNative(reference, folder);
    const info = execFileSync(nativeDovrel, ['--info', reference.rom, reference.patch], { encoding: 'utf8' });
    const plan = await planFiles(dovrel, chosenFile(testCase.rom), chosenFile(testCase.patch), testCase.entry);
    assert.equal(plan.patchStatus, info.match(/^ +for this ROM +(.*)$/m)?.[1] ?? '');
    // A zip's entry taken, said as the native program says it.
    const taken = native.printed.match(/^Patch: .+ in .+$/m)?.[0] ?? '';
    assert.equal(plan.patchLine ?? '', taken);
    const planned = nativePlanBoxes(testCase.rom, testCase.patch);
    const boxes = [];
    const ask = (box) => {
      boxes.push(box);
      return Promise.resolve(box.defaultButton);
    };
    if (plan.verdict !== 'ready') {
      const ran = await runPlanned(dovrel, '', ask);
      assert.equal(native.succeeded, ran.outcome === 'already_patched', ran.outcome);
      assert.deepEqual(boxes.map((box) => box.text), [planned[0].text], 'the refusal, as a dialog');
      return;
    }
    assert.ok(textShownNatively(plan.looksFine.text, native, planned), plan.looksFine.text);
    const label = plan.header ? plan.header.buttons.find((b) => b.toLowerCase() === testCase.headerAnswer) : '';
    const ran = await runPlanned(dovrel, label, ask);
    assert.deepEqual(boxes, [], 'no dialog');
    assert.equal(ran.outcome, 'patched');
    assert.ok(Buffer.from(ran.result).equals(native.rom), 'the same bytes as the native program');
    for (const note of ran.notes) assert.ok(textShownNatively(note, native, planned), note);
    assert.match(ran.notes.at(-1), /^Congratulations!/);
  });
}

// The default is what the files point to, as the native program says; with
// nothing to point to, Cancel.
for (const name of ['unheadered-points-no', 'remove-header-yes', 'unheadered-nowhere']) {
  test(`${name}: the header question's default is the answer the patch points to`, async () => {
    const testCase = caseNamed(name);
    const native = runNative({ ...testCase, nativeOptions: [] }, folder);
    const pointed = native.printed.match(/The patch points to (Yes|No)/)?.[1] ?? 'Cancel';
    const ran = await run(chosenFile(testCase.rom), chosenFile(testCase.patch));
    const question = ran.boxes.find((box) => box.kind === 'add_header' || box.kind === 'remove_header');
    assert.deepEqual(question.buttons, ['Yes', 'No', 'Cancel']);
    assert.equal(question.defaultButton, pointed);
    assert.equal(question.escapeButton, 'Cancel');
    assert.ok(question.text.endsWith(question.evidence), 'the evidence closes the question');
  });
}

// A zip of several patches the ROM decides on none of: the list to choose
// from, as the native program's question names them.
test('zip-choose: the archive\'s patches to choose from, and none planned before', async () => {
  const testCase = caseNamed('zip-choose');
  const asked = runNative({ ...testCase, name: 'zip-choose-asked', nativeOptions: [] }, folder);
  const plan = await planFiles(dovrel, chosenFile(testCase.rom), chosenFile(testCase.patch));
  assert.equal(plan.verdict, 'choose');
  assert.deepEqual(plan.choices, ['hack-a.ips', 'hack-b.ips']);
  assert.ok(asked.printed.includes(plan.question), plan.question);
  for (const choice of plan.choices) assert.ok(asked.printed.includes(choice), choice);
});

test('a zip with no ROM in it, chosen as the ROM, is refused with its own box', async () => {
  const zipped = caseNamed('zip');
  const ran = await run(chosenFile(zipped.patch), chosenFile(caseNamed('headered').patch));
  assert.equal(ran.outcome, 'not_patched');
  assert.equal(ran.result, null);
  assert.equal(ran.boxes.length, 1);
  assert.equal(ran.boxes[0].icon, 'error');
  assert.match(ran.boxes[0].text, /^This zip holds no ROM\.\.\. aborting\./);
});

test('Cancel on "This patch looks fine." ends the run and changes nothing', async () => {
  const testCase = caseNamed('headered');
  const cancelledNatively = runNative(caseNamed('unheadered-cancel'), folder);
  const ran = await run(chosenFile(testCase.rom), chosenFile(testCase.patch), 'cancel', { go_on: 'Cancel' });
  assert.equal(ran.outcome, 'cancelled');
  assert.equal(ran.keepsChoices, true);
  assert.equal(ran.result, null);
  assert.deepEqual(ran.boxes[0].buttons, ['OK', 'Cancel']);
  assert.match(ran.boxes[0].text, /^This patch looks fine\./);
  assert.equal(ran.boxes.length, 2);
  assert.ok(cancelledNatively.printed.includes(ran.boxes[1].text), ran.boxes[1].text);
});

test('a readme chosen as the ROM is refused, and a drop never takes it as the ROM', async () => {
  const testCase = caseNamed('headered');
  const readme = join(folder, 'readme.txt');
  writeFileSync(readme, 'Apply hack.ips to a clean ROM.\n');
  const ran = await run(chosenFile(readme), chosenFile(testCase.patch));
  assert.equal(ran.outcome, 'not_patched');
  assert.equal(ran.result, null);
  assert.equal(ran.boxes.length, 1);
  assert.equal(ran.boxes[0].icon, 'error');
  assert.match(ran.boxes[0].text, /\b31 bytes\b/, 'says how long the file is');

  // Two files, neither named as a ROM: the readme is not taken for one.
  const items = [readme, testCase.patch].map((path) => {
    const file = new Blob([readFileSync(path)]);
    return { name: path.split('/').pop(), isFolder: false, file };
  });
  const choice = sortDropped(dovrel, await readDropped(dovrel, items));
  assert.equal(choice.rom, null);
  assert.equal(choice.patch.name, 'hack.ips');
  assert.deepEqual(choice.leftOut.map((item) => item.name), ['readme.txt']);
});

test('a run without a ROM says so and keeps the patch chosen', async () => {
  const ran = await run(null, chosenFile(cases[0].patch));
  assert.equal(ran.outcome, 'not_patched');
  assert.deepEqual(ran.boxes.map((box) => box.text), ['Please load a ROM first.']);
  assert.equal(ran.keepsChoices, true);
});

// A file moved, deleted or changed on the disk after it was chosen: the
// browser refuses to read it, and the module finds it missing.
test('a ROM the browser can no longer read is reported as the native program reports a missing one', async () => {
  const testCase = cases[0];
  const gone = { slice: () => ({ arrayBuffer: () => Promise.reject(new Error('NotReadableError')) }) };
  const bytes = await readChosenFile(dovrel, gone);
  assert.equal(bytes, null);
  const ran = await run({ name: 'game.smc', bytes }, chosenFile(testCase.patch));
  const native = runNative({ ...testCase, name: 'missing', rom: join(folder, 'not-there.smc') }, folder, false);
  assert.equal(ran.outcome, 'not_patched');
  assert.equal(native.succeeded, false);
  assert.equal(ran.boxes.length, 1);
  assert.equal(ran.boxes[0].icon, 'error');
  assert.ok(native.printed.includes(ran.boxes[0].text), ran.boxes[0].text);
});

// The page hands over no more of a file than the limits need, and a file
// larger than any limit still gets the same refusal as on the disk.
test('a patch past the limit is refused as the native program refuses it', async () => {
  const testCase = cases[0];
  const needed = Math.max(dovrel.words.romNeeded, dovrel.words.patchNeeded);
  const oversized = join(folder, 'oversized.ips');
  writeFileSync(oversized, new Uint8Array(needed + 4096));
  const bytes = await readChosenFile(dovrel, new Blob([readFileSync(oversized)]));
  assert.equal(bytes.length, needed);
  const ran = await run(chosenFile(testCase.rom), { name: 'oversized.ips', bytes });
  const native = runNative({ ...testCase, name: 'oversized', patch: oversized }, folder);
  assert.equal(ran.outcome, 'not_patched');
  assert.equal(native.succeeded, false);
  assert.equal(ran.boxes.length, 1);
  assert.ok(native.printed.includes(ran.boxes[0].text), ran.boxes[0].text);
});
