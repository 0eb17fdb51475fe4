// What the web page's tests share: where the builds are, the cases that
// web_fixtures writes, and a run of the native dovrel on a copy of a case's
// files, whose result every web run must equal.
import { execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('../..', import.meta.url));
export const nativeDovrel = process.env.DOVREL_NATIVE || join(root, 'build', 'dovrel');
export const webFixtures = process.env.DOVREL_WEB_FIXTURES || join(root, 'build', 'tests', 'web_fixtures');
export const planBoxes = process.env.DOVREL_PLAN_BOXES || join(root, 'build', 'tests', 'plan_boxes');
export const webFolder = process.env.DOVREL_WEB || join(root, 'build-web', 'web');

// A folder for one test file's runs, removed when the process ends; in
// memory (/dev/shm) when asked and there is one.
export function scratchFolder(label, inMemory = false) {
  const base = inMemory && existsSync('/dev/shm') ? '/dev/shm' : tmpdir();
  const folder = mkdtempSync(join(base, `dovrel-web-${label}-`));
  process.on('exit', () => rmSync(folder, { recursive: true, force: true }));
  return folder;
}

// The cases, each {name, rom, patch, headerAnswer, nativeOptions, entry}, their
// files written under folder. The options give the native program the
// answers a page run gets.
export function writeCases(folder) {
  const table = execFileSync(webFixtures, [folder], { encoding: 'utf8' });
  return table.trim().split('\n').map((line) => {
    const [name, rom, patch, headerAnswer, options, entry] = line.split('\t');
    return { name, rom, patch, headerAnswer, nativeOptions: options ? options.split(' ') : [], entry: entry || '' };
  });
}

// Runs the native dovrel on copies of a case's files, or on the files
// themselves when told (only for a run that changes nothing: a ROM that is
// not there, one file as both). Returns whether it succeeded (patched, or
// found the patch already there), the ROM as it left it, and everything it
// printed.
export function runNative(testCase, folder, onCopies = true) {
  let { rom, patch } = testCase;
  if (onCopies) {
    const work = join(folder, `native-${testCase.name}`);
    mkdirSync(work, { recursive: true });
    [rom, patch] = [rom, patch].map((path) => join(work, basename(path)));
    copyFileSync(testCase.rom, rom);
    copyFileSync(testCase.patch, patch);
  }
  const options = ['--no-backup', ...testCase.nativeOptions];
  const run = spawnSync(nativeDovrel, [...options, rom, patch],
    { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  if (run.error) throw run.error;
  return { succeeded: run.status === 0, rom: onCopies ? readFileSync(rom) : null, printed: run.stdout + run.stderr };
}

// The file as the page holds it once chosen: its name and its bytes.
export function chosenFile(path) {
  return { name: basename(path), bytes: new Uint8Array(readFileSync(path)) };
}

// The ROM's data CRC32 as the native program's --info reports it.
export function nativeRomCrc32(path) {
  const info = execFileSync(nativeDovrel, ['--info', path], { encoding: 'utf8' });
  return info.match(/CRC32 +([0-9A-F]{8})/)[1];
}

// Every box the native plan holds for the two files (tests/web/plan_boxes):
// {kind, icon, buttons, defaultButton, text}, as the module hands them over.
export function nativePlanBoxes(rom, patch) {
  const lines = execFileSync(planBoxes, [rom, patch], { encoding: 'utf8' }).split('\n').filter(Boolean);
  return lines.map((line) => {
    const [kind, icon, buttons, defaultButton, text] = line.split('\t');
    return {
      kind, icon, buttons: buttons.split('|'), defaultButton,
      text: text.replace(/\\(.)/g, (_, c) => (c === 'n' ? '\n' : c)),
    };
  });
}

// Whether the native side shows box too: the native plan holds it, the same
// in every field, or (a box of the run around the plan: a choice missing, a
// file too large, a cancelled run) the native dovrel printed its text.
export function shownNatively(box, native, planned) {
  const same = (b) => b.kind === box.kind && b.icon === box.icon &&
    b.defaultButton === box.defaultButton && b.buttons.join('|') === box.buttons.join('|');
  const inPlan = planned.filter((b) => b.text === box.text);
  return inPlan.length > 0 ? inPlan.some(same) : native.printed.includes(box.text);
}

// The same for a box as a player sees it, by its text alone.
export function textShownNatively(text, native, planned) {
  return planned.some((b) => b.text === text) || native.printed.includes(text);
}
