// Runs Dovrel in its WebAssembly module on files held in memory: the plan
// over their bytes, each of its boxes answered by the caller, and the
// patched ROM handed back. The page and its tests both go through here, so
// what the tests see is what a player gets.

// The module's buffers, by what they hold.
const ROM_BUFFER = 0;
const PATCH_BUFFER = 1;
const HEAD_BUFFER = 2;
const DESCRIBED_BUFFER = 3;

// What the module is told of a chosen file.
const NOT_CHOSEN = 0;
const GIVEN = 1;
const UNREADABLE = 2;
const NO_MEMORY = 3;

// Starts the module. Resolves with {module, words}: words are the page's
// texts and the bytes it hands over of a file (romNeeded, patchNeeded,
// headNeeded).
export async function startDovrel(createDovrel, { locateFile } = {}) {
  const module = await createDovrel({
    locateFile,
    // The module speaks only through its boxes: anything printed is a fault.
    print: (line) => console.warn(line),
    printErr: (line) => console.warn(line),
  });
  return { module, words: JSON.parse(module.ccall('dovrel_page', 'string', [], [])) };
}

// Copies bytes into one of the module's buffers; false when it has no room.
function handOver(module, which, bytes) {
  const at = module.ccall('dovrel_buffer', 'number', ['number', 'number'], [which, bytes.length]);
  if (!at && bytes.length > 0) return false;
  // The memory may have grown for this buffer: its view is taken afresh.
  module.HEAPU8.set(bytes, at);
  return true;
}

// One call into the module at a time: a zip's entry is inflated by the
// browser while a call waits (Asyncify), and a second call made then, a
// ROM's description while a plan is being made, would enter the module in
// the middle of the first. Each call that may wait goes through here.
let moduleCalls = Promise.resolve();
function oneAtATime(call) {
  const done = moduleCalls.then(call, call);
  moduleCalls = done.catch(() => {});
  return done;
}

// The first bytes of a chosen file (a File or Blob), count of them at
// most, or null when the browser can no longer read it (moved, deleted or
// changed on the disk since it was chosen).
async function readStart(file, count) {
  try {
    return new Uint8Array(await file.slice(0, count).arrayBuffer());
  } catch {
    return null;
  }
}

// The bytes of a chosen file the module needs: one past the larger limit,
// so that a file too large for its role is still refused as too large.
export function readChosenFile(dovrel, file) {
  return readStart(file, Math.max(dovrel.words.romNeeded, dovrel.words.patchNeeded));
}

// One "Patch the ROM" on rom and patch ({name, bytes}, or null when nothing
// is chosen; the same object twice when one file was chosen for both; bytes
// null when the browser could not read the file). askBox(box) shows each box
// (the module's question value: kind, text, caption, icon, evidence,
// buttons, defaultButton, escapeButton) and resolves with the label of the
// button pressed. Resolves with how the run ended (outcome, status: the
// outcome's line, keepsChoices) and on success the patched ROM's bytes,
// the name it is saved under and the save button's label.
export function runPatch(dovrel, rom, patch, askBox, entry = '') {
  return oneAtATime(() => runPatchNow(dovrel, rom, patch, askBox, entry));
}
async function runPatchNow(dovrel, rom, patch, askBox, entry) {
  const { module } = dovrel;
  try {
    const [romState, patchState, same] = handOverFiles(module, rom, patch);
    // Async: a zip's entry is inflated by the browser meanwhile.
    return await answerRun(module, await module.ccall('dovrel_start', 'string',
      ['string', 'number', 'string', 'number', 'number', 'string'],
      [rom ? rom.name : '', romState, patch ? patch.name : '', patchState, same ? 1 : 0, entry], { async: true }),
    askBox);
  } finally {
    module.ccall('dovrel_finish', null, [], []);
  }
}

// What the module is told of the two files, their bytes handed over.
function handOverFiles(module, rom, patch) {
  const same = Boolean(rom && rom === patch);
  const stateOf = (file, which) => {
    if (!file) return NOT_CHOSEN;
    if (!file.bytes) return UNREADABLE;
    if (same) return GIVEN;  // the module needs no bytes to refuse it
    return handOver(module, which, file.bytes) ? GIVEN : NO_MEMORY;
  };
  return [stateOf(rom, ROM_BUFFER), stateOf(patch, PATCH_BUFFER), same];
}

// Shows each box of the run until its end, and returns the end.
async function answerRun(module, firstReply, askBox) {
  let reply = JSON.parse(firstReply);
  while (reply.box) {
    const pressed = await askBox(reply.box);
    reply = JSON.parse(module.ccall('dovrel_answer', 'string', ['string'], [pressed]));
  }
  const { end } = reply;
  return {
    outcome: end.outcome,
    status: end.status,
    keepsChoices: end.keepsChoices,
    result: end.resultSize > 0 ? module.HEAPU8.slice(end.result, end.result + end.resultSize) : null,
    resultName: end.resultName,
    saveLabel: end.saveLabel,
    notes: end.notes,
  };
}

// Plans rom and patch (as runPatch takes them; entry: the entry of a zip
// chosen as the patch that the player chose, '' for none) for the page to
// show before the press, and keeps the plan in the module for runPlanned.
// Resolves with the plan (verdict, romStatus, patchStatus, patchLine,
// looksFine, header, savedAs; or verdict "choose" with the question and
// the zip's choices), or null when the two can't be planned: the press
// then runs runPatch, whose box says why.
export function planFiles(dovrel, rom, patch, entry = '') {
  return oneAtATime(() => planFilesNow(dovrel, rom, patch, entry));
}
async function planFilesNow(dovrel, rom, patch, entry) {
  const { module } = dovrel;
  const [romState, patchState, same] = handOverFiles(module, rom, patch);
  const { plan } = JSON.parse(await module.ccall('dovrel_plan_files', 'string',
    ['string', 'number', 'string', 'number', 'number', 'string'],
    [rom ? rom.name : '', romState, patch ? patch.name : '', patchState, same ? 1 : 0, entry], { async: true }));
  if (!plan) module.ccall('dovrel_finish', null, [], []);
  return plan;
}

// Drops a plan that will not be run, and its files' bytes.
export function forgetPlan(dovrel) {
  return oneAtATime(() => dovrel.module.ccall('dovrel_finish', null, [], []));
}

// "Patch the ROM" on the plan planFiles made, which the page showed: the
// press is its OK, headerLabel the answer chosen on the page for the header
// question ('' for none: askBox then asks it). Resolves as runPatch does,
// with notes: the notices after the result, for the page to show.
export function runPlanned(dovrel, headerLabel, askBox) {
  return oneAtATime(() => runPlannedNow(dovrel, headerLabel, askBox));
}
async function runPlannedNow(dovrel, headerLabel, askBox) {
  const { module } = dovrel;
  try {
    return await answerRun(module, module.ccall('dovrel_run_planned', 'string', ['string'], [headerLabel]), askBox);
  } finally {
    module.ccall('dovrel_finish', null, [], []);
  }
}

// What a chosen ROM ({name, bytes}) is, in the words of the window's status
// line: "clean, no header", "CRC32 1A2B3C4D", "not a ROM"; "" when it can't
// be read.
// A zip's ROM is inflated by the browser meanwhile, so it resolves later.
export function describeRom(dovrel, rom) {
  return oneAtATime(async () => {
    if (!rom.bytes || !handOver(dovrel.module, DESCRIBED_BUFFER, rom.bytes)) return '';
    return dovrel.module.ccall('dovrel_describe_rom', 'string', [], [], { async: true });
  });
}

// Reads what the drop rule needs of each dropped item ({name, isFolder,
// file}): the length and first bytes of each file, so that a readme or a
// picture is never taken as the ROM.
export async function readDropped(dovrel, items) {
  return Promise.all(items.map(async (item) => ({
    ...item,
    head: item.isFolder || !item.file ? null : await readStart(item.file, dovrel.words.headNeeded),
  })));
}

// Sorts dropped items (as readDropped returns them) by the window's rule.
// Returns {rom, patch, leftOut}: the items taken as the ROM and the patch
// (null for none) and those left out, in the order dropped.
export function sortDropped(dovrel, items) {
  const { module } = dovrel;
  for (const item of items) {
    const head = item.head && handOver(module, HEAD_BUFFER, item.head) ? item.head.length : 0;
    module.ccall('dovrel_drop_add', null, ['string', 'number', 'number', 'number'],
      [item.name, item.isFolder ? 1 : 0, item.file ? item.file.size : 0, head]);
  }
  const [rom, patch, ...leftOut] = module.ccall('dovrel_drop_sort', 'string', [], []).split(' ').map(Number);
  return { rom: items[rom] || null, patch: items[patch] || null, leftOut: leftOut.map((at) => items[at]) };
}
