// The command in the WebAssembly module, run as the page runs it (through
// patch_runner.mjs and its seam) on every case, equals the native dovrel:
// the same ending, the same bytes, and boxes the native program shows too.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { before, test } from 'node:test';

import { runPatch, startDovrel } from '../../shell/web/patch_runner.mjs';
import {
  ANSWERS, BOX_TYPE_MASK, BOX_YESNOCANCEL, chosenFile, runNative, scratchFolder, webFolder, writeCases,
} from './web_test_files.mjs';

const folder = scratchFolder('module');
const cases = writeCases(folder);

// One module for every run, as one page serves many.
let dovrel;
let boxes = [];
let headerAnswer = null;
let sounds = 0;

function answerBox(text, caption, flags) {
  boxes.push({ text, caption, flags });
  if ((flags & BOX_TYPE_MASK) === BOX_YESNOCANCEL) return Promise.resolve(ANSWERS[headerAnswer]);
  return Promise.resolve(ANSWERS.ok);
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

    assert.equal(run.outcome === 'patched', native.patched, `outcome ${run.outcome}`);
    if (native.patched) {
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
