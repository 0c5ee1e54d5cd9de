// A share of the frames of the page's GIF, coded by a recorder of its own
// beside the other shares: takeaway-worker.js sends the card and how the
// frames are shared ({ words, picture, count, index, from, global }, see
// codeShare there), codes the first share itself and joins them.
'use strict';

importScripts('yulecard-recorder.js', 'recorder-call.js');

const recorder = YuleRecorder({});
recorder.then(() => postMessage({ kind: 'ready' }),
  (error) => postMessage({ kind: 'unavailable', reason: String(error && error.message || error) }));

onmessage = async ({ data: { words, picture, count, index, from, global } }) => {
  try {
    const program = await recorder;
    const name = 'share.gif';
    if (await codeShare(program, words, picture, { count, index, from, global }, name)) {
      postMessage({ kind: 'failed', reason: program.UTF8ToString(program._yule_record_error()) });
      return;
    }
    const bytes = program.FS.readFile(`/out/${name}`);
    program.FS.unlink(`/out/${name}`);
    postMessage({ kind: 'done', bytes }, [bytes.buffer]);
  } catch (error) {
    postMessage({ kind: 'failed', reason: String(error && error.message || error) });
  }
};
