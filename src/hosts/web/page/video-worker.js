// One of the MP4's workers, which takeaway-worker.js starts as the page
// loads: it loads yulecard-video's script and is handed its program
// ({ kind: 'load', program }), x264 with the desktop's settings, so that an
// MP4 is made offline too. Only for a job does it start the program, afresh
// (its memory goes with it), and play the card it is sent into it, to plan
// the parts ({ kind: 'plan' }) or to encode one ({ kind: 'part' }), posting
// the frames it has done and then what it made, each message with the job's id.
'use strict';

importScripts('yulecard-video.js');

let programBytes = null;

// Copies bytes into the program's memory for the call `use`, then frees them.
function withBytes(program, bytes, use) {
  const pointer = program._malloc(Math.max(bytes.length, 1));
  if (!pointer) throw new Error('the card does not fit in memory');
  program.HEAPU8.set(bytes, pointer);
  try {
    return use(pointer);
  } finally {
    program._free(pointer);
  }
}

// Calls the program's `name` with the card and `args` after it; its result.
function play(program, name, { words, picture }, args) {
  const failed = withBytes(program, new TextEncoder().encode(words + '\0'), (wordsPointer) =>
    withBytes(program, picture, (picturePointer) => program.ccall(name, 'number',
      ['number', 'number', 'number', ...args.map(() => 'number')],
      [wordsPointer, picturePointer, picture.length, ...args])));
  if (failed) throw new Error(program.UTF8ToString(program._yule_video_error()));
  return JSON.parse(program.UTF8ToString(program._yule_video_result()));
}

onmessage = async (event) => {
  const job = event.data;
  if (job.kind === 'load') {
    programBytes = job.program;
    postMessage({ kind: 'loaded', id: job.id });
    return;
  }
  try {
    const program = await YuleVideo({
      wasmBinary: programBytes, onProgress: (frames) => postMessage({ kind: 'progress', id: job.id, frames }),
    });
    if (job.kind === 'plan') {
      const plan = play(program, 'yule_video_plan', job, [job.cores]);
      const width = program._yule_video_cover_width(), height = program._yule_video_cover_height();
      const cover = width > 0 ? {
        pixels: program.HEAPU8.slice(program._yule_video_cover_pixels(),
          program._yule_video_cover_pixels() + width * height),
        palette: new Uint32Array(program.HEAPU8.buffer, program._yule_video_cover_palette(), 256).slice(),
        width, height,
      } : null;
      postMessage({ kind: 'plan', id: job.id, plan, cover });
      return;
    }
    const [begin, end, lead, tail] = job.part;
    const { avcc, packets } = play(program, 'yule_video_encode', job, [begin, end, lead, tail, job.frames]);
    const at = program._yule_video_packets();
    const bytes = program.HEAPU8.slice(at, at + program._yule_video_packets_size());
    postMessage({ kind: 'part', id: job.id, avcc, packets, bytes }, [bytes.buffer]);
  } catch (error) {
    postMessage({ kind: 'failed', id: job.id, reason: String(error && error.message || error) });
  }
};
