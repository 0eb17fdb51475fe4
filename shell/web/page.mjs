// The page's face: the four buttons, the status line, the dialogs that stand
// for the command's message boxes, dropped files and the download, and the
// "Make a patch" view under them. Every
// text it shows of the command's, its status lines and its help included,
// comes from the module.
import {
  describeRom, forgetPlan, planFiles, readChosenFile, readDropped, runPatch, runPlanned, sortDropped, startDovrel,
} from './patch_runner.mjs';

// A phone or a tablet: its buttons are tapped, and nothing is dropped on it.
const touchOnly = () => matchMedia('(pointer: coarse)').matches;

const $ = (id) => document.getElementById(id);

// ------------------------------------------------------------------ dialogs

// The icon a box shows, and the word a screen reader says for it.
const ICONS = {
  error: { word: 'Error', mark: '\u00d7' },
  question: { word: 'Question', mark: '?' },
  warning: { word: 'Warning', mark: '!' },
};

// Shows one box (the module's question value) as a modal dialog and
// resolves with the label of the button pressed. Enter presses the focused
// button, which starts on the box's default one; Escape presses the box's
// Escape button (Cancel, or OK where OK is all there is).
function showBox(box) {
  const dialog = $('box');
  const icon = ICONS[box.icon];
  const defaultIndex = Math.max(0, box.buttons.indexOf(box.defaultButton));

  $('box-caption').textContent = box.caption;
  $('box-text').textContent = box.text;
  const iconBox = $('box-icon');
  iconBox.className = `box-icon ${icon ? box.icon : 'none'}`;
  iconBox.textContent = icon ? icon.mark : '';
  iconBox.setAttribute('role', icon ? 'img' : 'presentation');
  if (icon) iconBox.setAttribute('aria-label', icon.word);
  else iconBox.removeAttribute('aria-label');
  dialog.setAttribute('role', icon && box.icon !== 'question' ? 'alertdialog' : 'dialog');

  const row = $('box-buttons');
  row.replaceChildren();
  return new Promise((resolve) => {
    const finish = (label) => {
      dialog.removeEventListener('cancel', onCancel);
      dialog.removeEventListener('keydown', onKey);
      dialog.removeEventListener('close', onClose);
      dialog.close();
      resolve(label);
    };
    // The browser may close a dialog by itself (a second Escape without a
    // click between): that answers as Escape would. The close event comes
    // later than the closing, so the event of the box before this one can
    // arrive while this one is open: that one is no news.
    const onClose = () => {
      if (!dialog.open) finish(box.escapeButton);
    };
    const onCancel = (event) => {
      event.preventDefault();
      finish(box.escapeButton);
    };
    // Left and right move between the buttons, as in a message box, and
    // Enter away from them (after a click on the text) presses the default.
    const onKey = (event) => {
      const all = [...row.children];
      const at = all.indexOf(document.activeElement);
      if (event.key === 'Enter' && at < 0) {
        all[defaultIndex].click();
        event.preventDefault();
        return;
      }
      const step = { ArrowLeft: -1, ArrowRight: 1 }[event.key];
      if (!step) return;
      all[(Math.max(at, 0) + step + all.length) % all.length].focus();
      event.preventDefault();
    };
    for (const label of box.buttons) {
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = label;
      button.addEventListener('click', () => finish(label));
      row.append(button);
    }
    dialog.addEventListener('cancel', onCancel);
    dialog.addEventListener('keydown', onKey);
    dialog.addEventListener('close', onClose);
    dialog.showModal();
    row.children[defaultIndex].focus();
  });
}

// ------------------------------------------------------------------- sound

// The sound and the tab's icon are loaded with the page, whole, so that a
// tab kept open offline needs the network for neither: the browser fetches
// an icon again whenever it likes.
const keptCopy = (url) => fetch(url)
  .then((response) => (response.ok ? response.blob() : null))
  .then((blob) => (blob ? URL.createObjectURL(blob) : null), () => null);
const closingSound = keptCopy('funsound.wav').then((url) => (url ? new Audio(url) : null));
keptCopy('dovrel.ico').then((url) => {
  if (url) document.querySelector('link[rel="icon"]').href = url;
});

// Plays after a success when the browser lets the page play sound; a page
// that may not, or cannot, stays quiet.
async function playClosingSound() {
  const sound = await closingSound;
  if (!sound) return;
  sound.currentTime = 0;
  sound.play()?.catch(() => {});
}

// ------------------------------------------------------------ the choices

const chosen = { rom: null, patch: null };  // File objects
let romDescription = '';  // of the chosen ROM, read when chosen
let leftOut = [];  // the names the last drop left out
let outcome = null;  // how the last run ended, until a new choice
let downloadUrl = null;

// The three lines, in the module's words: how the last run ended, or the
// first hint, or each choice and what a drop left out. A line's title holds
// the whole name. Empty until the module has started.
function refreshStatus() {
  const lines = [['', ''], ['', ''], ['', '']];
  const words = dovrelStarted?.words;
  if (outcome) {
    lines[0] = [outcome, ''];
  } else if (!words) {
    // nothing to say yet
  } else if (!chosen.rom && !chosen.patch && leftOut.length === 0) {
    lines[0] = [words.purpose, ''];
    lines[1] = [touchOnly() ? words.firstHintTouch : words.firstHint, ''];
  } else {
    const named = (label, file) => [label + (file ? file.name : words.none), file ? file.name : ''];
    lines[0] = named(words.rom, chosen.rom);
    if (chosen.rom && romDescription) lines[0][0] += ` (${romDescription})`;
    lines[1] = named(words.patch, chosen.patch);
    const plan = shownPlan();
    // A ROM taken out of a zip: the module's line says which entry.
    if (chosen.rom && plan?.romLine) {
      lines[0][0] = plan.romLine + (romDescription ? ` (${romDescription})` : '');
    }
    // A zip's entry taken: the module's line says which, and why.
    if (chosen.patch && plan?.patchLine) {
      lines[1][0] = plan.patchLine + (plan.patchStatus ? `; ${plan.patchStatus}` : '');
    } else if (chosen.patch && plan?.patchStatus) {
      lines[1][0] += ` (${plan.patchStatus})`;
    }
    if (leftOut.length) {
      lines[2] = [words.leftOut + leftOut.join(words.separator), leftOut.join('\n')];
    }
  }
  ['status-rom', 'status-patch', 'status-note'].forEach((id, at) => {
    [$(id).textContent, $(id).title] = lines[at];
  });
}

function withdrawDownload() {
  $('saving').hidden = true;
  if (downloadUrl) URL.revokeObjectURL(downloadUrl);
  downloadUrl = null;
}

// The chosen files' bytes are read once, when they are chosen: for the
// ROM's description and the plan, and for the run, which then starts at
// once.
let romRead = { file: null, bytes: null };
let patchRead = { file: null, bytes: null };
function readRomOnce(module, file) {
  if (romRead.file !== file) romRead = { file, bytes: readChosenFile(module, file) };
  return romRead.bytes;
}
function readPatchOnce(module, file) {
  if (patchRead.file !== file) patchRead = { file, bytes: readChosenFile(module, file) };
  return patchRead.bytes;
}

// The chosen files as the module takes them ({name, bytes} or null); one
// file chosen twice is one file, as on a disk.
async function chosenPair(module) {
  const [rom, patch] = await Promise.all([
    chosenBytes(chosen.rom, chosen.rom && readRomOnce(module, chosen.rom)),
    chosenBytes(chosen.patch, chosen.patch && readPatchOnce(module, chosen.patch)),
  ]);
  if (rom && patch && rom.name === patch.name &&
      chosen.rom.lastModified === chosen.patch.lastModified && sameBytes(rom.bytes, patch.bytes)) {
    return [rom, rom];
  }
  return [rom, patch];
}

// ------------------------------------------------------------- the plan

// The plan of the two files chosen, made as soon as both are there and
// shown on the page: what the patch will do, "This patch looks fine." and
// the header question with the answer the patch points to already chosen,
// so that one press of "Patch the ROM" patches. planTaken: the last plan,
// made.
let planned = null;  // {rom, patch, entry, plan}
// The entry of a zip chosen as the patch that the player chose from its
// list: {patch, name}.
let entryChosen = { patch: null, name: '' };
let planTaken = Promise.resolve();

// The plan for the files chosen now, unless a run's outcome is shown.
function shownPlan() {
  if (!planned || planned.rom !== chosen.rom || planned.patch !== chosen.patch) return null;
  return planned.plan;
}

// An answer is chosen only where the player sees it: a plan hidden behind
// a run's outcome leaves the question to a dialog.
function renderPlan() {
  const plan = outcome ? null : shownPlan();
  const ready = plan?.verdict === 'ready';
  const choosing = plan?.verdict === 'choose';
  const answers = $('plan-header-answers');
  answers.replaceChildren();
  $('plan-entries-list').replaceChildren();
  $('plan').hidden = !ready && !choosing;
  $('plan-entries').hidden = !choosing;
  if (choosing) {
    renderEntries(plan);
    for (const id of ['plan-looks-fine', 'plan-saved-as']) $(id).textContent = '';
    $('plan-header').hidden = true;
  }
  if (!ready) return;
  $('plan-looks-fine').textContent = plan.looksFine.text;
  const { header } = plan;
  $('plan-header').hidden = !header;
  if (header) {
    $('plan-header-text').textContent = header.text;
    // Cancel is not pressing "Patch the ROM".
    for (const label of header.buttons.filter((button) => button !== header.escapeButton)) {
      const choice = document.createElement('label');
      const input = document.createElement('input');
      input.type = 'radio';
      input.name = 'header-answer';
      input.value = label;
      input.checked = label === header.defaultButton;
      choice.append(input, label);
      answers.append(choice);
    }
  }
  $('plan-saved-as').textContent = plan.savedAs;
}

// A zip of several patches the ROM decides on none of: the player chooses
// one from the list, and it is planned.
function renderEntries(plan) {
  $('plan-entries-text').textContent = plan.question;
  for (const name of plan.choices) {
    const choice = document.createElement('label');
    const input = document.createElement('input');
    input.type = 'radio';
    input.name = 'zip-entry';
    input.value = name;
    input.addEventListener('change', () => {
      entryChosen = { patch: chosen.patch, name };
      planChosen();
    });
    choice.append(input, name);
    $('plan-entries-list').append(choice);
  }
}

// The answer to the header question chosen on the page; '' for none.
const headerAnswerChosen = () => document.querySelector('input[name="header-answer"]:checked')?.value ?? '';

function planChosen() {
  planTaken = (async () => {
    const module = await startModule();
    if (planned) forgetPlan(module);
    planned = null;
    renderPlan();
    const { rom, patch } = chosen;
    if (!rom || !patch) return;
    const entry = entryChosen.patch === patch ? entryChosen.name : '';
    const files = await chosenPair(module);
    // A newer choice plans its own files.
    if (chosen.rom !== rom || chosen.patch !== patch || running) return;
    const plan = await planFiles(module, ...files, entry);
    if (chosen.rom !== rom || chosen.patch !== patch || running) return;
    planned = plan ? { rom, patch, entry, plan } : null;
    renderPlan();
    refreshStatus();
  })().catch((error) => showFailure('stopped', error));
}

// What the chosen ROM is, shown when it is still the ROM chosen by the time
// the answer comes.
async function describeChosenRom(file) {
  romDescription = '';
  if (!file) return;
  const module = await startModule();
  const description = await describeRom(module, { name: file.name, bytes: await readRomOnce(module, file) });
  if (chosen.rom === file) {
    romDescription = description;
    refreshStatus();
  }
}

// After every new choice: what the last run said no longer holds, and with
// both files there, Enter patches.
function choseFiles(romBefore) {
  if (chosen.rom !== romBefore) describeChosenRom(chosen.rom).catch((error) => showFailure('stopped', error));
  outcome = null;
  withdrawDownload();
  refreshStatus();
  planChosen();
  if (chosen.rom && chosen.patch) $('patch').focus();
}

// A picker that is cancelled clears its choice, as the window's does.
function wirePicker(buttonId, inputId, kind) {
  const input = $(inputId);
  $(buttonId).addEventListener('click', () => {
    if (running) return;
    input.value = '';
    input.click();
  });
  const take = (file) => {
    const romBefore = chosen.rom;
    chosen[kind] = file;
    leftOut = [];
    choseFiles(romBefore);
  };
  input.addEventListener('change', () => take(input.files[0] || null));
  input.addEventListener('cancel', () => take(null));
}

// ------------------------------------------------------------------ a run

let running = false;
let dovrel = null;
let dovrelStarted = null;  // the started module, once it is

function startModule() {
  if (!dovrel) {
    dovrel = startDovrel(globalThis.createDovrel).then((started) => {
      dovrelStarted = started;
      refreshStatus();
      return started;
    });
  }
  return dovrel;
}

async function chosenBytes(file, bytes) {
  return file ? { name: file.name, bytes: await bytes } : null;
}

function sameBytes(a, b) {
  if (!a || !b || a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

// A button, so that Enter and Space both save, as on every other button;
// it hands the browser a link to the patched copy.
let downloadName = '';
function offerDownload({ result, resultName, saveLabel }) {
  downloadUrl = URL.createObjectURL(new Blob([result], { type: 'application/octet-stream' }));
  downloadName = resultName;
  const button = $('download');
  button.textContent = saveLabel;
  $('saving').hidden = false;
  button.focus();
}

function saveDownload() {
  if (!downloadUrl) return;
  const link = document.createElement('a');
  link.href = downloadUrl;
  link.download = downloadName;
  link.click();
}

async function patchTheRom() {
  if (running) return;
  running = true;
  document.body.classList.add('running');
  withdrawDownload();
  try {
    const module = await startModule();
    // A drop is read before it is sorted: a press just after it patches
    // the files it brought.
    await dropTaken;
    await planTaken;
    // The plan the page shows, its OK given by this press; without one (a
    // file missing, one file twice, a file unreadable) the run's box says
    // why.
    let run;
    if (shownPlan()) {
      run = await runPlanned(module, headerAnswerChosen(), showBox);
    } else {
      run = await runPatch(module, ...await chosenPair(module), showBox,
        entryChosen.patch === chosen.patch ? entryChosen.name : '');
    }
    planned = null;
    if (!run.keepsChoices) {
      chosen.rom = null;
      chosen.patch = null;
      romRead = { file: null, bytes: null };
      patchRead = { file: null, bytes: null };
    }
    leftOut = [];
    outcome = run.status;
    refreshStatus();
    renderPlan();
    $('result-notes').textContent = (run.notes || []).join('\n\n');
    if (run.keepsChoices) planChosen();
    if (run.result) {
      offerDownload(run);
      playClosingSound();
    } else {
      $('patch').focus();
    }
  } catch (error) {
    showFailure('stopped', error);
  } finally {
    running = false;
    document.body.classList.remove('running');
  }
}

// ------------------------------------------------------- make a patch

// "Make a patch" from the clean ROM and the hack, in a worker of its own
// (make_worker.js), so that the page stays responsive while a large BPS
// patch is made; its progress fills the bar. The files stay on the device.
const making = { original: null, hack: null, busy: false, url: null, name: '' };
let makeWorker = null;

function withdrawMade() {
  $('make-saving').hidden = true;
  if (making.url) URL.revokeObjectURL(making.url);
  making.url = null;
}

function wireMakePicker(buttonId, inputId, kind, nameId) {
  const input = $(inputId);
  $(buttonId).addEventListener('click', () => {
    if (making.busy) return;
    input.value = '';
    input.click();
  });
  const take = (file) => {
    making[kind] = file;
    $(nameId).textContent = file ? file.name : '(none)';
    $(nameId).title = file ? file.name : '';
    withdrawMade();
    $('make-summary').textContent = '';
    $('make-lines').textContent = '';
    if (making.original && making.hack) $('make-patch').focus();
  };
  input.addEventListener('change', () => take(input.files[0] || null));
  input.addEventListener('cancel', () => take(null));
}

// Makes the patch in the worker; resolves with the module's "made" value
// and the patch's bytes.
function makeInWorker(message, onProgress) {
  makeWorker ??= new Worker('make_worker.js');
  return new Promise((resolve, reject) => {
    makeWorker.onmessage = ({ data }) => {
      if ('progress' in data) onProgress(data.progress);
      else resolve(data.made);
    };
    makeWorker.onerror = (event) => {
      event.preventDefault();
      makeWorker = null;
      reject(new Error(event.message || 'the worker stopped'));
    };
    makeWorker.postMessage(message);
  });
}

async function makeThePatch() {
  if (making.busy) return;
  making.busy = true;
  withdrawMade();
  const bar = $('make-progress');
  const format = Number(document.querySelector('input[name="make-format"]:checked').value);
  $('make-summary').textContent = '';
  $('make-lines').textContent = '';
  try {
    const dovrelModule = await startModule();
    const read = async (file) => (file ? { name: file.name, bytes: await readChosenFile(dovrelModule, file) } : null);
    const [original, hack] = [await read(making.original), await read(making.hack)];
    // BPS is the format that takes time on a large file.
    bar.value = 0;
    bar.hidden = format !== 1 || !original?.bytes || !hack?.bytes;
    const made = await makeInWorker({ format, original, hack }, (percent) => { bar.value = percent; });
    $('make-summary').textContent = made.made ? made.summary : made.refusal;
    $('make-lines').textContent = made.lines;
    if (made.bytes) {
      making.url = URL.createObjectURL(new Blob([made.bytes], { type: 'application/octet-stream' }));
      making.name = made.resultName;
      $('make-download').textContent = made.saveLabel;
      $('make-saving').hidden = false;
      $('make-download').focus();
    } else {
      $('make-patch').focus();
    }
  } catch (error) {
    showFailure('stopped', error);
  } finally {
    making.busy = false;
  }
}

function saveMade() {
  if (!making.url) return;
  const link = document.createElement('a');
  link.href = making.url;
  link.download = making.name;
  link.click();
}

// Dovrel's own failure in this browser, not one of the command's: the
// module did not load, or it stopped in a run. A reload starts afresh.
const FAILURE_ADVICE = {
  'could not start': 'Open the page over http or https, in a current browser.',
  stopped: 'Reload the page to patch again; the original file on your device is as it was.',
};
function showFailure(what, error) {
  const note = $('page-failure');
  note.textContent = `Dovrel ${what} in this browser (${error && error.message ? error.message : error}). ` +
    FAILURE_ADVICE[what];
  note.hidden = false;
}

// ------------------------------------------------------------- dropping

// Dropped items, sorted by the window's rule in the module: a kind the drop
// doesn't hold keeps its earlier choice. dropTaken: the last drop, taken.
let dropTaken = Promise.resolve();
async function takeDropped(items) {
  const module = await startModule();
  const choice = sortDropped(module, await readDropped(module, items));
  const romBefore = chosen.rom;
  if (choice.rom) chosen.rom = choice.rom.file;
  if (choice.patch) chosen.patch = choice.patch.file;
  leftOut = choice.leftOut.map((item) => item.name);
  choseFiles(romBefore);
}

// What was dropped, read while the drop event lasts: each item's name,
// whether it is a folder, and the file.
function droppedItems(transfer) {
  const items = [...transfer.items].filter((item) => item.kind === 'file');
  if (items.length === 0) return [...transfer.files].map((file) => ({ name: file.name, isFolder: false, file }));
  return items.map((item) => {
    const entry = item.webkitGetAsEntry?.();
    const file = item.getAsFile();
    return { name: entry?.name || file?.name || '', isFolder: Boolean(entry?.isDirectory), file };
  });
}

function wireDropping() {
  const zone = $('drop-zone');
  let depth = 0;
  const carriesFiles = (event) => [...(event.dataTransfer?.types || [])].includes('Files');
  document.addEventListener('dragenter', (event) => {
    if (!carriesFiles(event) || running) return;
    depth += 1;
    zone.hidden = false;
  });
  document.addEventListener('dragleave', () => {
    depth = Math.max(0, depth - 1);
    if (depth === 0) zone.hidden = true;
  });
  document.addEventListener('dragover', (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = running ? 'none' : 'copy';
  });
  document.addEventListener('drop', (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    depth = 0;
    zone.hidden = true;
    if (running) return;
    dropTaken = takeDropped(droppedItems(event.dataTransfer)).catch((error) => showFailure('stopped', error));
  });
}

// -------------------------------------------------------------- start

// The service worker keeps the page's files, so that the page opens offline
// once visited. Where the browser has none (a page opened from the disk),
// the page works as it is.
if (navigator.serviceWorker && location.protocol !== 'file:') {
  navigator.serviceWorker.register('service_worker.js').catch(() => {});
}

wirePicker('load-rom', 'rom-file', 'rom');
wirePicker('load-patch', 'patch-file', 'patch');
$('patch').addEventListener('click', patchTheRom);
$('download').addEventListener('click', saveDownload);
wireMakePicker('load-original', 'original-file', 'original', 'make-original-name');
wireMakePicker('load-hack', 'hack-file', 'hack', 'make-hack-name');
$('make-patch').addEventListener('click', makeThePatch);
$('make-download').addEventListener('click', saveMade);
$('help').addEventListener('click', async () => {
  const { words } = await startModule();
  if (!running) showBox(touchOnly() ? words.helpTouch : words.help);
});
wireDropping();
refreshStatus();
// The mark tells how long the page took to be ready to patch.
startModule().then(() => performance.mark('dovrel-ready'), (error) => showFailure('could not start', error));
