// Runs Dovrel's patch command in its WebAssembly module on files held in
// memory. The page and its tests both go through here, so what the tests see
// is what a player gets.

// How a run ended, in the order the module numbers them.
export const OUTCOMES = ['patched', 'not_patched', 'already_patched', 'cancelled'];

// The module's file system: each run puts its ROM and its patch in folders of
// their own, so that two files of one name never meet.
const WORK_FOLDER = '/run';
const ROM_FOLDER = `${WORK_FOLDER}/rom`;
const PATCH_FOLDER = `${WORK_FOLDER}/patch`;

// Starts the module. showBox(box) answers each of the command's boxes
// ({kind, text, caption, icon, buttons, defaultButton, escapeButton}, the
// buttons as their labels) with a promise of the label pressed;
// playClosingSound() starts the sound after a success.
export function startDovrel(createDovrel, { showBox, playClosingSound, locateFile }) {
  return createDovrel({
    showBox,
    playClosingSound,
    locateFile,
    // The command speaks only through its boxes: anything printed is a fault.
    print: (line) => console.warn(line),
    printErr: (line) => console.warn(line),
  });
}

// This Emscripten's rename leaves the file it replaced in the file system's
// table of names, bytes and all: the ROM each run patched. Those under path
// are dropped once it is removed, so that no run keeps a file in memory.
function forgetReplaced(FS, path) {
  for (const first of FS.nameTable) {
    for (let node = first; node; node = node.name_next) {
      const at = FS.getPath(node);
      if (at === path || at.startsWith(`${path}/`)) {
        FS.hashRemoveNode(node);
        node.contents = null;
      }
    }
  }
}

function removeTree(FS, path) {
  if (FS.analyzePath(path).exists) removeFiles(FS, path);
  forgetReplaced(FS, path);
}

function removeFiles(FS, path) {
  if (FS.isDir(FS.stat(path).mode)) {
    for (const name of FS.readdir(path)) {
      if (name !== '.' && name !== '..') removeFiles(FS, `${path}/${name}`);
    }
    FS.rmdir(path);
  } else {
    FS.unlink(path);
  }
}

// The bytes of a chosen file (a File or Blob) the module needs, or null when
// the browser can no longer read it (moved, deleted or changed on the disk
// since it was chosen).
export async function readChosenFile(dovrel, file) {
  const needed = dovrel.ccall('dovrel_bytes_needed', 'number', [], []);
  try {
    return new Uint8Array(await file.slice(0, needed).arrayBuffer());
  } catch {
    return null;
  }
}

// One "Patch the ROM" on rom and patch ({name, bytes}, or null when nothing
// is chosen; the same object twice when one file was chosen for both). A
// file whose bytes are null is not put in the module's file system, so the
// command finds it missing and says so.
// Returns how it ended, the patched ROM's bytes on success, and which
// choices the command kept for the next run.
export async function runPatch(dovrel, rom, patch) {
  const FS = dovrel.FS;
  removeTree(FS, WORK_FOLDER);
  for (const folder of [WORK_FOLDER, ROM_FOLDER, PATCH_FOLDER]) FS.mkdir(folder);
  const place = (file, folder) => {
    if (!file) return '';
    if (file === rom && folder === PATCH_FOLDER) return `${ROM_FOLDER}/${file.name}`;
    if (file.bytes) FS.writeFile(`${folder}/${file.name}`, file.bytes);
    return `${folder}/${file.name}`;
  };
  const romPath = place(rom, ROM_FOLDER);
  const patchPath = place(patch, PATCH_FOLDER);
  try {
    const code = await dovrel.ccall('dovrel_run', 'number', ['string', 'string'],
      [romPath, patchPath], { async: true });
    const outcome = OUTCOMES[code];
    return {
      outcome,
      result: outcome === 'patched' ? FS.readFile(romPath) : null,
      resultCrc32: dovrel.ccall('dovrel_result_crc32', 'number', [], []) >>> 0,
      keepsRom: dovrel.ccall('dovrel_rom_choice', 'string', [], []) !== '',
      keepsPatch: dovrel.ccall('dovrel_patch_choice', 'string', [], []) !== '',
    };
  } finally {
    removeTree(FS, WORK_FOLDER);
  }
}

// What a chosen ROM ({name, bytes}) is, in the words of the window's status
// line: "clean, no header", "clean, with header" or "CRC32 1A2B3C4D"; ""
// when it can't be read.
export function describeRom(dovrel, rom) {
  if (!rom.bytes) return '';
  const FS = dovrel.FS;
  const folder = '/described';
  removeTree(FS, folder);
  FS.mkdir(folder);
  try {
    FS.writeFile(`${folder}/${rom.name}`, rom.bytes);
    return dovrel.ccall('dovrel_describe_rom', 'string', ['string'], [`${folder}/${rom.name}`]);
  } finally {
    removeTree(FS, folder);
  }
}

// Sorts dropped items ({name, isFolder, ...}) by the window's rule. Returns
// {rom, patch, leftOut}: the items taken as the ROM and the patch (null for
// none) and those left out, in the order dropped.
export function sortDropped(dovrel, items) {
  for (const item of items) {
    dovrel.ccall('dovrel_drop_add', null, ['string', 'number'], [item.name, item.isFolder ? 1 : 0]);
  }
  const [rom, patch, ...leftOut] = dovrel.ccall('dovrel_drop_sort', 'string', [], [])
    .split(' ').map(Number);
  return { rom: items[rom] || null, patch: items[patch] || null, leftOut: leftOut.map((at) => items[at]) };
}

// The program's version, for the help.
export function dovrelVersion(dovrel) {
  return dovrel.ccall('dovrel_version', 'string', [], []);
}
