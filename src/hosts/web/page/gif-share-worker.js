// A share of the frames of the page's GIF, coded by a recorder of its own
// beside the other shares: takeaway-worker.js sends the card and how the
// frames are shared ({ words, picture, count, index }), codes the first share
// itself and joins them.
'use strict';

importScripts('yulecard-recorder.js', 'recorder-call.js');

const recorder = YuleRecorder({});
recorder.then(() => postMessage({ kind: 'ready' }),
  (error) => postMessage({ kind: 'unavailable', reason: String(error && error.message || error) }));

onmessage = async ({ data: { words, picture, count, index } }) => {
  try {
    const program = await recorder;
    const name = 'share.gif';
    if (await callOnCard(program, 'yule_record_gif_share', words, picture, ['number', 'number', 'string'],
      [count, index, name])) {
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
