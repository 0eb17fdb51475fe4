// The command in the WebAssembly module, run as the page runs it (through
// patch_runner.mjs and its seam) on every case, equals the native dovrel:
// the same ending, the same bytes, and boxes the native program shows too.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { before, test } from 'node:test';

import { readChosenFile, runPatch, startDovrel } from '../../shell/web/patch_runner.mjs';
import {
  chosenFile, runNative, scratchFolder, webFolder, writeCases,
} from './web_test_files.mjs';

const folder = scratchFolder('module');
const cases = writeCases(folder);

// One module for every run, as one page serves many.
let dovrel;
let boxes = [];
let headerAnswer = null;
let sounds = 0;

// A header question is answered as the case says (its answer named in
// lower case), every other box with its default.
function answerBox(box) {
  boxes.push(box);
  if (box.kind === 'add_header' || box.kind === 'remove_header') {
    return Promise.resolve(box.buttons.find((label) => label.toLowerCase() === headerAnswer));
  }
  return Promise.resolve(box.defaultButton);
}

before(async () => {
  const createDovrel = createRequire(import.meta.url)(join(webFolder, 'dovrel.js'));
  dovrel = await startDovrel(createDovrel, { showBox: answerBox, playClosingSound: () => { sounds += 1; } });
});

for (const testCase of cases) {
  test(`${testCase.name}: the module's run equals the native program's`, async () => {
    const native = runNative(testCase, folder);
    boxes = [];
    sounds = 0;
    headerAnswer = testCase.headerAnswer;
    const rom = chosenFile(testCase.rom);
    const run = await runPatch(dovrel, rom, chosenFile(testCase.patch));

    assert.equal(['patched', 'already_patched'].includes(run.outcome), native.succeeded,
      `outcome ${run.outcome}`);
    if (run.outcome === 'patched') {
      assert.ok(run.result, 'a patched ROM to offer');
      assert.ok(Buffer.from(run.result).equals(native.rom), 'the same bytes as the native program');
      assert.equal(sounds, 1, 'the closing sound after the success');
    } else {
      assert.equal(run.result, null, 'nothing to offer');
      assert.ok(Buffer.from(rom.bytes).equals(native.rom), 'the native ROM unchanged too');
      assert.equal(sounds, 0);
    }
    assert.ok(boxes.length > 0);
    for (const box of boxes) {
      assert.ok(native.printed.includes(box.text), `the native program shows it too: ${box.text}`);
    }
    assert.ok(!boxes.some((box) => box.text.startsWith('Want to make a backup')),
      'the backup question is never put on the page');
  });
}

test('a run without a ROM says so and keeps the patch chosen', async () => {
  boxes = [];
  const testCase = cases[0];
  const run = await runPatch(dovrel, null, chosenFile(testCase.patch));
  assert.equal(run.outcome, 'not_patched');
  assert.deepEqual(boxes.map((box) => box.text), ['Please load a ROM first.']);
  assert.equal(run.keepsPatch, true);
});

// A file moved, deleted or changed on the disk after it was chosen: the
// browser refuses to read it, and the command finds no such file.
test('a ROM the browser can no longer read is reported as the native program reports a missing one', async () => {
  boxes = [];
  const testCase = cases[0];
  const gone = { slice: () => ({ arrayBuffer: () => Promise.reject(new Error('NotReadableError')) }) };
  const bytes = await readChosenFile(dovrel, gone);
  assert.equal(bytes, null);
  const run = await runPatch(dovrel, { name: 'game.smc', bytes }, chosenFile(testCase.patch));
  const native = runNative({ ...testCase, name: 'missing', rom: join(folder, 'not-there.smc') }, folder, false);
  assert.equal(run.outcome, 'not_patched');
  assert.equal(native.succeeded, false);
  assert.equal(boxes.length, 1);
  assert.equal(boxes[0].icon, 'error');
  assert.ok(native.printed.includes(boxes[0].text), boxes[0].text);
});

// The page hands over no more of a file than the command reads, and a file
// larger than any limit still gets the same refusal as on the disk.
test('a patch past the limit is refused as the native program refuses it', async () => {
  boxes = [];
  const testCase = cases[0];
  const needed = dovrel.ccall('dovrel_bytes_needed', 'number', [], []);
  const oversized = join(folder, 'oversized.ips');
  writeFileSync(oversized, new Uint8Array(needed + 4096));
  const bytes = await readChosenFile(dovrel, new Blob([readFileSync(oversized)]));
  assert.equal(bytes.length, needed);
  const run = await runPatch(dovrel, chosenFile(testCase.rom), { name: 'oversized.ips', bytes });
  const native = runNative({ ...testCase, name: 'oversized', patch: oversized }, folder);
  assert.equal(run.outcome, 'not_patched');
  assert.equal(native.succeeded, false);
  assert.ok(boxes.length > 0);
  for (const box of boxes) assert.ok(native.printed.includes(box.text), box.text);
});
