// "Make a patch", away from the page: a BPS patch of a large hack takes
// seconds, and the page stays responsive meanwhile. The worker runs its own
// copy of the module. It is told {format, original: {name, bytes}, hack:
// {name, bytes}} (a file not chosen is null) and answers {progress} as a
// BPS patch is made, then {made} as the module's "made" value with the
// patch's bytes.
importScripts('dovrel.js');

const ORIGINAL_BUFFER = 4;
const HACK_BUFFER = 5;

// What the module is told of a chosen file.
const NOT_CHOSEN = 0;
const GIVEN = 1;
const UNREADABLE = 2;
const NO_MEMORY = 3;

let started = null;

// Copies bytes into one of the module's buffers; false when it has no room.
function handOver(module, which, bytes) {
  const at = module.ccall('dovrel_buffer', 'number', ['number', 'number'], [which, bytes.length]);
  if (!at && bytes.length > 0) return false;
  module.HEAPU8.set(bytes, at);
  return true;
}

self.onmessage = async ({ data }) => {
  started ??= createDovrel({
    print: (line) => console.warn(line),
    printErr: (line) => console.warn(line),
    onMakeProgress: (percent) => self.postMessage({ progress: percent }),
  });
  const module = await started;
  const stateOf = (file, which) => {
    if (!file) return NOT_CHOSEN;
    if (!file.bytes) return UNREADABLE;
    return handOver(module, which, file.bytes) ? GIVEN : NO_MEMORY;
  };
  const made = JSON.parse(module.ccall('dovrel_make_patch', 'string',
    ['number', 'string', 'number', 'string', 'number'],
    [data.format, data.original?.name ?? '', stateOf(data.original, ORIGINAL_BUFFER),
      data.hack?.name ?? '', stateOf(data.hack, HACK_BUFFER)])).made;
  const bytes = made.resultSize > 0 ? module.HEAPU8.slice(made.result, made.result + made.resultSize) : null;
  module.ccall('dovrel_made_finish', null, [], []);
  self.postMessage({ made: { ...made, bytes } }, bytes ? [bytes.buffer] : []);
};
