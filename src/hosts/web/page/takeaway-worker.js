// The page's recorder in a worker of its own, so the page stays responsive:
// it loads yulecard-recorder as the page loads, then makes a GIF of each card
// the page sends ({ words, picture }), posting its progress and the bytes.
'use strict';

importScripts('yulecard-recorder.js');

const recorder = YuleRecorder({
  onProgress: (part) => postMessage({ kind: 'progress', part: Math.min(1, part) }),
});
recorder.then(() => postMessage({ kind: 'ready' }),
  (error) => postMessage({ kind: 'unavailable', reason: String(error && error.message || error) }));

// Copies bytes into the program's memory for the call `use`, then frees them.
function withBytes(module, bytes, use) {
  const pointer = module._malloc(Math.max(bytes.length, 1));
  if (!pointer) throw new Error('the card does not fit in memory');
  module.HEAPU8.set(bytes, pointer);
  try {
    return use(pointer);
  } finally {
    module._free(pointer);
  }
}

onmessage = async (event) => {
  const { words, picture } = event.data;
  let module;
  try {
    module = await recorder;
  } catch {
    return;  // said when it failed
  }
  try {
    const begin = performance.now();
    const failed = withBytes(module, new TextEncoder().encode(words + '\0'), (wordsPointer) =>
      withBytes(module, picture, (picturePointer) =>
        module._yule_record_gif(wordsPointer, picturePointer, picture.length)));
    if (failed) {
      postMessage({ kind: 'failed', reason: module.UTF8ToString(module._yule_record_error()) });
      return;
    }
    const path = module.UTF8ToString(module._yule_gif_path());
    const gif = module.FS.readFile(path);
    module.FS.unlink(path);
    postMessage({ kind: 'done', gif, ms: performance.now() - begin }, [gif.buffer]);
  } catch (error) {
    postMessage({ kind: 'failed', reason: String(error && error.message || error) });
  }
};
