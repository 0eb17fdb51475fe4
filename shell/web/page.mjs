// The page's face: the four buttons, the status line, the dialogs that stand
// for the command's message boxes, dropped files and the download.
import {
  describeRom, dovrelVersion, readChosenFile, runPatch, sortDropped, startDovrel,
} from './patch_runner.mjs';

const PROGRAM_NAME = 'Dovrel';
// A phone or a tablet: its buttons are tapped, and nothing is dropped on it.
const touchOnly = () => matchMedia('(pointer: coarse)').matches;
// The status lines, as the window words them.
const firstHint = () => (touchOnly()
  ? 'Tap the buttons to choose a ROM and a patch'
  : 'Drop a ROM and a patch here, or use the buttons');
const STATUS_ROM = 'ROM: ';
const STATUS_PATCH = 'Patch: ';
const STATUS_NONE = '(none)';
const STATUS_LEFT_OUT = 'Left out: ';
const STATUS_LIST_SEPARATOR = ', ';
const RUN_ENDINGS = {
  patched: (name, crc32) => `Patched ${name}` + (crc32 ? ` (CRC32 ${hex8(crc32)})` : ''),
  not_patched: () => 'Not patched: see the message',
  already_patched: () => 'Already patched: nothing was changed',
  cancelled: () => 'Cancelled: nothing was changed',
};
// The window's help, told of the page: the original is never changed, so
// it is the backup. On a phone, buttons are tapped and nothing is dropped.
const helpText = (version, press = touchOnly() ? 'tap' : 'click') =>
  `Dovrel ${version} applies a hack (an IPS, BPS or UPS patch) to your EarthBound ROM,\n` +
  'right here in your browser: your files are not uploaded anywhere.\n' +
  '\n' +
  'To patch your ROM,\n' +
  ` - ${press} 'Load EB ROM' and choose your EarthBound ROM (.smc or .sfc)\n` +
  ` - ${press} 'Load Patch' and choose the hack (.ips, .bps or .ups)\n` +
  (press === 'tap' ? '' : '   (or drop the ROM and the patch on this page together)\n') +
  ` - ${press} 'Patch the ROM'; Dovrel checks the whole patch first.\n` +
  '\n' +
  'If the patch looks made for a ROM with a 512-byte copier header and\n' +
  'yours has none, or the other way round, you are asked what to do.\n' +
  "The hack's notes say which ROM it needs; Enter picks the answer the\n" +
  "patch points to, or Cancel when it can't tell.\n" +
  '\n' +
  'Then save the patched ROM. The original file on your device stays as\n' +
  'it was, so it is your backup: keep it.\n' +
  "'Help?' shows this again; if something goes wrong, a box says what.\n" +
  '\n' +
  ' - Valdrin';

const $ = (id) => document.getElementById(id);
const hex8 = (n) => n.toString(16).toUpperCase().padStart(8, '0');

// ------------------------------------------------------------------ dialogs

// How each of the module's icons is drawn, and the word a screen reader
// says for it.
const ICONS = {
  error: { word: 'Error', mark: '\u00d7' },
  question: { word: 'Question', mark: '?' },
  warning: { word: 'Warning', mark: '!' },
};

// Shows one of the module's questions ({kind, text, caption, icon, buttons,
// defaultButton, escapeButton}: the buttons are their labels, in order) as a
// modal dialog and resolves with the label of the button pressed. Enter
// presses the focused button, which starts on the default one; Escape
// presses escapeButton.
function showBox(box) {
  const dialog = $('box');
  const { text, caption, buttons, escapeButton } = box;
  const icon = ICONS[box.icon] ? { kind: box.icon, ...ICONS[box.icon] } : null;
  const defaultIndex = Math.max(buttons.indexOf(box.defaultButton), 0);

  $('box-caption').textContent = caption;
  $('box-text').textContent = text;
  const iconBox = $('box-icon');
  iconBox.className = `box-icon ${icon ? icon.kind : 'none'}`;
  iconBox.textContent = icon ? icon.mark : '';
  iconBox.setAttribute('role', icon ? 'img' : 'presentation');
  if (icon) iconBox.setAttribute('aria-label', icon.word);
  else iconBox.removeAttribute('aria-label');
  dialog.setAttribute('role', icon && icon.kind !== 'question' ? 'alertdialog' : 'dialog');

  const row = $('box-buttons');
  row.replaceChildren();
  return new Promise((resolve) => {
    const finish = (answer) => {
      dialog.removeEventListener('cancel', onCancel);
      dialog.removeEventListener('keydown', onKey);
      dialog.removeEventListener('close', onClose);
      dialog.close();
      resolve(answer);
    };
    // The browser may close a dialog by itself (a second Escape without a
    // click between): that answers as Escape would. The close event comes
    // later than the closing, so the event of the box before this one can
    // arrive while this one is open: that one is no news.
    const onClose = () => {
      if (!dialog.open) finish(escapeButton);
    };
    const onCancel = (event) => {
      event.preventDefault();
      finish(escapeButton);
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
    for (const label of buttons) {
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

// The three lines: how the last run ended, or the first hint, or each
// choice and what a drop left out. A line's title holds the whole name.
function refreshStatus() {
  const lines = [['', ''], ['', ''], ['', '']];
  if (outcome) {
    lines[0] = [outcome, ''];
  } else if (!chosen.rom && !chosen.patch && leftOut.length === 0) {
    lines[0] = [firstHint(), ''];
  } else {
    const named = (label, file) => [label + (file ? file.name : STATUS_NONE), file ? file.name : ''];
    lines[0] = named(STATUS_ROM, chosen.rom);
    if (chosen.rom && romDescription) lines[0][0] += ` (${romDescription})`;
    lines[1] = named(STATUS_PATCH, chosen.patch);
    if (leftOut.length) {
      lines[2] = [STATUS_LEFT_OUT + leftOut.join(STATUS_LIST_SEPARATOR), leftOut.join('\n')];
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

// The chosen ROM's bytes are read once, when it is chosen: for its
// description, and for the run, which then starts at once.
let romRead = { file: null, bytes: null };
function readRomOnce(module, file) {
  if (romRead.file !== file) romRead = { file, bytes: readChosenFile(module, file) };
  return romRead.bytes;
}

// What the chosen ROM is, shown when it is still the ROM chosen by the time
// the answer comes.
async function describeChosenRom(file) {
  romDescription = '';
  if (!file) return;
  const module = await startModule();
  const description = describeRom(module, { name: file.name, bytes: await readRomOnce(module, file) });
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

function startModule() {
  if (!dovrel) {
    dovrel = startDovrel(globalThis.createDovrel, { showBox, playClosingSound });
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
function offerDownload(name, bytes) {
  downloadUrl = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
  downloadName = name;
  const button = $('download');
  button.textContent = `Save the patched ${name}`;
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
    let [rom, patch] = await Promise.all([
      chosenBytes(chosen.rom, chosen.rom && readRomOnce(module, chosen.rom)),
      chosenBytes(chosen.patch, chosen.patch && readChosenFile(module, chosen.patch)),
    ]);
    // One file chosen twice is one file to the command, as on a disk.
    if (rom && patch && rom.name === patch.name &&
        chosen.rom.lastModified === chosen.patch.lastModified && sameBytes(rom.bytes, patch.bytes)) {
      patch = rom;
    }
    const run = await runPatch(module, rom, patch);
    if (!run.keepsRom) {
      chosen.rom = null;
      romRead = { file: null, bytes: null };
    }
    if (!run.keepsPatch) chosen.patch = null;
    leftOut = [];
    outcome = RUN_ENDINGS[run.outcome](rom && rom.name, run.resultCrc32);
    refreshStatus();
    if (run.result) offerDownload(rom.name, run.result);
    else $('patch').focus();
  } catch (error) {
    showFailure('stopped', error);
  } finally {
    running = false;
    document.body.classList.remove('running');
  }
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
// doesn't hold keeps its earlier choice.
async function takeDropped(items) {
  const choice = sortDropped(await startModule(), items);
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
    if (!running) takeDropped(droppedItems(event.dataTransfer)).catch((error) => showFailure('stopped', error));
  });
}

// -------------------------------------------------------------- start

wirePicker('load-rom', 'rom-file', 'rom');
wirePicker('load-patch', 'patch-file', 'patch');
$('patch').addEventListener('click', patchTheRom);
$('download').addEventListener('click', saveDownload);
$('help').addEventListener('click', async () => {
  if (!running) {
    showBox({
      kind: 'message', text: helpText(dovrelVersion(await startModule())), caption: PROGRAM_NAME,
      icon: 'none', buttons: ['OK'], defaultButton: 'OK', escapeButton: 'OK',
    });
  }
});
wireDropping();
refreshStatus();
// The mark tells how long the page took to be ready to patch.
startModule().then(() => performance.mark('dovrel-ready'), (error) => showFailure('could not start', error));
