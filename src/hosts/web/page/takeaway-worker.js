// The page's recorder in a worker of its own, so the page stays responsive:
// it loads yulecard-recorder and mediabunny as the page loads, then makes a
// GIF or a video of each card the page sends ({ kind, words, picture }), or
// its poster for the one-file card, posting its progress and the file's bytes.
// The MP4 is the desktop's: made by x264 in workers of its own
// (video-worker.js); where a worker cannot start another, the video is made
// by the browser's own encoder from the recorder's frames.
'use strict';

importScripts('yulecard-recorder.js', 'mediabunny.js', 'recorder-call.js');

// The desktop's videos: their size and frame rate as the recorder says
// (set once it has loaded), BT.709 at limited range. The recorder hands its
// frames so (as it hands ffmpeg the desktop's), so that the colours do not
// hang on how a browser would turn RGB into YUV (some Chromium versions do it
// with BT.601's matrix), and the tags say what the pixels are.
let kFps = 0, kVideoWidth = 0, kVideoHeight = 0;
const kColorSpace = { primaries: 'bt709', transfer: 'bt709', matrix: 'bt709', fullRange: false };
// Where the MP4's workers cannot start (below), the browser's own encoder
// makes the video: the recorder hands a picture once, when it first shows,
// and it is encoded as one frame lasting until the next: the show holds its pictures still for
// most of its length (the test's card shows 163 pictures in 2816 frames), and
// an encoder spends bits on each repeat.
// Each at a fixed quantizer where the browser's encoder takes one (the
// desktop's videos are at a constant quality too), else at a bitrate, chosen
// by measure on the whole show (the browser test prints the size against the
// desktop's video of the same card and the lowest frame's PSNR of luma).
// Chromium's VP9 at its coarsest quantizer, 63: 43–44 dB in 0.74–0.80 times
// the desktop's WebM on photo and painted cards, 1.28 times (at 57 dB) on the
// test's. Its H.264 (OpenH264) takes no quantizer, and its rate control gives
// each frame bitrate / framerate bits whatever the frame lasts: at 25 frames
// a second a held picture gets 8 kbit at 200 kbit/s, and detailed cards fall
// to 32–33 dB (its coarsest quantizer, 42). So it is told one frame a second
// and the bits a frame may take: 160 kbit keeps the original card's lowest
// frame at 41.6 dB (4.5 times the desktop's MP4) and a framed sunset photo's
// at 40.7 (4.1 times); 140 kbit leaves the photo at 39.2, 100 kbit both at
// 37–38. A simple card then spends more than it needs (the test's: 59 dB,
// 6.4 times), the price of one budget for every card. Screen-content mode ('text') caps its quantizer at 35 and makes
// twice as much. An MP4 carries the lit card as its cover, as the desktop's
// does; a WebM has no place for one.
const kVideoKinds = [
  { codec: 'avc1.640028', packets: 'avc', extension: 'mp4', type: 'video/mp4', cover: true,
    quantizer: (q) => ({ avc: { quantizer: q } }), bestQuantizer: 30, bitrate: 160_000, framerate: 1,
    format: () => new Mediabunny.Mp4OutputFormat({ fastStart: 'in-memory' }) },
  { codec: 'vp09.00.40.08', packets: 'vp9', extension: 'webm', type: 'video/webm', cover: false,
    quantizer: (q) => ({ vp9: { quantizer: q } }), bestQuantizer: 63, bitrate: 3_000_000, framerate: 0,
    format: () => new Mediabunny.WebMOutputFormat() },
];
const kMostQueued = 8;  // frames the encoder may hold before the show waits

let video = null;  // the video under way
const recorder = YuleRecorder({
  onProgress: (part) => postMessage({ kind: 'progress', part: Math.min(1, part) }),
  onCover: (pixels, palette, width, height) => video.cover(pixels, palette, width, height),
  onFrame: (yuv, width, height, index) => video.frame(yuv, width, height, index),
  onVideoEnd: (frames) => video.end(frames),
});

// The GIF's frames are coded in shares at once, each by a recorder of its
// own: this worker's codes the first and joins them, workers of its own
// (gif-share-worker.js) the others; as many shares as the machine has cores,
// up to kMostShares (a phone has 4 to 8 cores; more shares gain less, as each
// plays the whole show). Without them it codes the GIF alone.
const kMostShares = 4;
const helpers = [];
for (let i = 1; i < Math.min(kMostShares, navigator.hardwareConcurrency || 1); ++i) {
  try {
    const helper = new Worker('gif-share-worker.js');
    helper.loaded = new Promise((resolve) => {
      helper.onmessage = ({ data }) => resolve(data.kind === 'ready');
      helper.onerror = (event) => {
        event.preventDefault();  // a helper that did not load is not this worker's failure
        resolve(false);
      };
    });
    helpers.push(helper);
  } catch {
    break;  // no workers in a worker
  }
}
const sharing = Promise.all(helpers.map((helper) => helper.loaded))
  .then((loaded) => helpers.filter((helper, i) => loaded[i]));

// A share coded by a helper (see codeShare): its bytes.
function helperShare(helper, words, picture, round) {
  return new Promise((resolve, reject) => {
    helper.onmessage = ({ data }) => (data.kind === 'done' ? resolve(data.bytes) : reject(new Error(data.reason)));
    helper.onerror = (event) => {
      event.preventDefault();
      reject(new Error(event.message || 'its worker stopped'));
    };
    const copy = picture.slice();
    helper.postMessage({ words, picture: copy, ...round }, [copy.buffer]);
  });
}

// What is thrown when the recorder fails: its own message.
const recordFailure = () => new Error(program.UTF8ToString(program._yule_record_error()));

// The card's GIF made in shares, { bytes, shares: { count, rounds } }
// (rounds: 1, or more where a share guessed the colour table wrong and the
// frames from there on were coded again: in a round of as many shares, then
// by this worker alone, which a join always takes), or null where it has no
// helpers or one of them failed (the GIF is then made alone).
async function gifInShares(words, picture) {
  const ready = await sharing;
  if (ready.length === 0) return null;
  const names = [];
  let round = { count: ready.length + 1, from: 0, global: new Uint32Array(0) };
  let rounds = 0;
  try {
    let joined = 2;
    while (joined === 2) {
      if (++rounds > 1) {
        if (rounds > 3) throw new Error('the shares of the GIF did not join');
        const table = program._yule_gif_again_table();
        round = {
          count: rounds === 2 ? round.count : 1,
          from: program._yule_gif_again_from(),
          global: new Uint32Array(program.HEAPU8.buffer, table, program._yule_gif_again_table_size()).slice(),
        };
      }
      const first = names.length;
      const others = ready.slice(0, round.count - 1).map((helper, i) =>
        helperShare(helper, words, picture, { ...round, index: i + 1 }));
      for (const other of others) other.catch(() => {});  // awaited below
      names.push(`share-${first}.gif`);
      if (await codeShare(program, words, picture, { ...round, index: 0 }, names[first])) throw recordFailure();
      let shares;
      try {
        shares = await Promise.all(others);
      } catch {
        return null;
      }
      for (const bytes of shares) {
        names.push(`share-${names.length}.gif`);
        program.FS.writeFile(`/out/${names[names.length - 1]}`, bytes);
      }
      joined = program.ccall('yule_join_gif', 'number', ['number', 'string'], [names.length, 'card.gif']);
    }
    if (joined !== 0) throw recordFailure();
  } finally {
    for (const name of names) {
      try {
        program.FS.unlink(`/out/${name}`);
      } catch {
        // not written
      }
    }
  }
  const bytes = program.FS.readFile('/out/card.gif');
  program.FS.unlink('/out/card.gif');
  return { bytes, shares: { count: ready.length + 1, rounds } };
}

// The first kind of video this browser encodes at the size, or null.
async function videoKind(width, height) {
  if (typeof VideoEncoder === 'undefined') return null;
  for (const kind of kVideoKinds) {
    const base = { codec: kind.codec, width, height, framerate: kind.framerate || kFps };
    for (const config of [{ ...base, bitrateMode: 'quantizer' }, { ...base, bitrate: kind.bitrate }]) {
      try {
        if ((await VideoEncoder.isConfigSupported(config)).supported) return { kind, config };
      } catch {
        // not this one
      }
    }
  }
  return null;
}

// An ImageData as a PNG file's bytes.
async function png(image) {
  const canvas = new OffscreenCanvas(image.width, image.height);
  canvas.getContext('2d').putImageData(image, 0, 0);
  return new Uint8Array(await (await canvas.convertToBlob({ type: 'image/png' })).arrayBuffer());
}

// PNG's CRC-32 of `bytes`.
const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xFFFFFFFF;
  for (const byte of bytes) c = crcTable[(c ^ byte) & 0xFF] ^ (c >>> 8);
  return (c ^ 0xFFFFFFFF) >>> 0;
}

// An 8-bit indexed PNG of the screen's `pixels` (width × height indices into
// 256 colours 0x00RRGGBB), as the desktop's MP4 carries its cover: a third
// of the bytes of the same picture in RGBA.
async function indexedPng(pixels, palette, width, height) {
  const rows = new Uint8Array((width + 1) * height);  // each row after its filter byte, 0: none
  for (let y = 0; y < height; ++y) rows.set(pixels.subarray(y * width, (y + 1) * width), y * (width + 1) + 1);
  const deflated = new Uint8Array(await new Response(
    new Blob([rows]).stream().pipeThrough(new CompressionStream('deflate'))).arrayBuffer());
  const header = new Uint8Array(13);
  new DataView(header.buffer).setUint32(0, width);
  new DataView(header.buffer).setUint32(4, height);
  header.set([8, 3, 0, 0, 0], 8);  // 8 bits, indexed, deflate, adaptive filters, not interlaced
  const colours = new Uint8Array(768);
  palette.forEach((colour, i) => colours.set([colour >> 16 & 0xFF, colour >> 8 & 0xFF, colour & 0xFF], i * 3));
  const chunks = [['IHDR', header], ['PLTE', colours], ['IDAT', deflated], ['IEND', new Uint8Array(0)]];
  const file = new Uint8Array(8 + chunks.reduce((sum, [, data]) => sum + 12 + data.length, 0));
  file.set([0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]);
  let at = 8;
  for (const [type, data] of chunks) {
    const typed = new Uint8Array(4 + data.length);
    typed.set(new TextEncoder().encode(type));
    typed.set(data, 4);
    const view = new DataView(file.buffer);
    view.setUint32(at, data.length);
    file.set(typed, at + 4);
    view.setUint32(at + 8 + data.length, crc32(typed));
    at += 12 + data.length;
  }
  return file;
}

// The card's lit card as a PNG, for the one-file card's still.
async function litCardPng(words, picture) {
  const failed = await withBytes(program, new TextEncoder().encode(words + '\0'), (wordsPointer) =>
    withBytes(program, picture, (picturePointer) => program.ccall('yule_lit_card', 'number',
      ['number', 'number', 'number'], [wordsPointer, picturePointer, picture.length], { async: true })));
  if (failed) throw new Error(program.UTF8ToString(program._yule_record_error()));
  const file = program.FS.readFile('/out/lit.rgba');
  program.FS.unlink('/out/lit.rgba');
  const view = new DataView(file.buffer, file.byteOffset, 8);
  const width = view.getUint32(0, true), height = view.getUint32(4, true);
  return png(new ImageData(new Uint8ClampedArray(file.buffer, file.byteOffset + 8, width * height * 4),
    width, height));
}

// A video the recorder's frames go into, encoded and packed as they come.
async function startVideo() {
  const chosen = await videoKind(kVideoWidth, kVideoHeight);
  if (!chosen) throw new Error('this browser encodes neither H.264 nor VP9 video');
  const { kind, config } = chosen;
  const output = new Mediabunny.Output({ format: kind.format(), target: new Mediabunny.BufferTarget() });
  const source = new Mediabunny.EncodedVideoPacketSource(kind.packets);
  output.addVideoTrack(source, { frameRate: kFps });
  let failure = null;
  // The output starts with the first frame, once its cover is known.
  let packing = null;
  const encoder = new VideoEncoder({
    output: (chunk, meta) => {
      if (meta && meta.decoderConfig) meta.decoderConfig.colorSpace = kColorSpace;
      const packet = Mediabunny.EncodedPacket.fromEncodedChunk(chunk);
      packing = packing.then(() => source.add(packet, meta));
    },
    error: (error) => { failure = error; },
  });
  encoder.configure(config);
  const options = config.bitrateMode === 'quantizer' ? kind.quantizer(kind.bestQuantizer) : {};
  // A keyframe at least this often, as the desktop's MP4 has: the most a seek decodes.
  const keyframeFrames = kFps * program._yule_longest_keyframe_gap_s();
  let held = null;  // the newest picture, { frame, index }, encoded once the next comes
  let lastKey = -Infinity;
  // Encodes the held picture as lasting up to frame `until` of the grid.
  async function encodeHeld(until) {
    const { frame, index } = held;
    held = null;
    const timed = new VideoFrame(frame,
      { timestamp: frame.timestamp, duration: (until - index) * 1_000_000 / kFps });
    frame.close();
    const keyFrame = index - lastKey >= keyframeFrames;
    if (keyFrame) lastKey = index;
    encoder.encode(timed, { ...options, keyFrame });
    timed.close();
    while (encoder.encodeQueueSize > kMostQueued && !failure) {
      await new Promise((resolve) => encoder.addEventListener('dequeue', resolve, { once: true }));
    }
  }
  return {
    kind,
    async cover(pixels, palette, width, height) {
      if (!kind.cover) return true;
      const data = await indexedPng(new Uint8Array(program.HEAPU8.buffer, pixels, width * height),
        new Uint32Array(program.HEAPU8.buffer, palette, 256), width, height);
      output.setMetadataTags({ images: [{ data, mimeType: 'image/png', kind: 'coverFront' }] });
      return true;
    },
    async frame(yuv, width, height, index) {
      if (failure) return false;
      if (!packing) {
        packing = output.start();
        await packing;
      }
      if (held) await encodeHeld(index);
      const frame = new VideoFrame(new Uint8Array(program.HEAPU8.buffer, yuv, width * height * 3 / 2), {
        format: 'I420', codedWidth: width, codedHeight: height,
        timestamp: index * 1_000_000 / kFps, colorSpace: kColorSpace,
      });
      held = { frame, index };
      return !failure;
    },
    async end(frames) {
      if (held && !failure) await encodeHeld(frames);
      return !failure;
    },
    async finish() {
      if (held) held.frame.close();
      if (!packing) throw new Error('the video has no frame');
      await encoder.flush();
      encoder.close();
      await packing;
      if (failure) throw failure;
      await output.finalize();
      return new Uint8Array(output.target.buffer);
    },
  };
}

// The MP4 as the desktop makes it: x264 with the desktop's settings, the
// video cut into the desktop's parts, each played and encoded side by side by
// a worker of its own, then their packets, each lasting until the next, in
// one MP4. A worker a processor, as many as the desktop's parts at most (the
// plan cuts no more), and one a gigabyte of the device's memory where the
// browser tells it, else at most four: each holds about 85 MiB.
function videoWorkerCount() {
  const cores = navigator.hardwareConcurrency || 1;
  const memory = navigator.deviceMemory ? Math.floor(navigator.deviceMemory) : 4;
  return Math.max(1, Math.min(cores, memory));
}

// What `worker` answers to `job`, telling `onFrames` of the frames it has done.
// Each job has an id of its own: a worker still busy with a job of a video
// that failed answers it before the next, and that answer is not the next's.
let lastJob = 0;
function ask(worker, job, onFrames) {
  const id = ++lastJob;
  return new Promise((resolve, reject) => {
    worker.onmessage = (event) => {
      const message = event.data;
      if (message.id !== id) return;
      if (message.kind === 'progress') {
        if (onFrames) onFrames(message.frames);
      } else if (message.kind === 'failed') {
        reject(new Error(message.reason));
      } else {
        resolve(message);
      }
    };
    worker.onerror = (event) => {
      event.preventDefault();
      reject(new Error(`the video's encoder did not load (${event.message || 'no reason given'})`));
    };
    worker.postMessage({ ...job, id });
  });
}

// The MP4's workers, started as the recorder loads, each handed the
// program, so that the page makes an MP4 offline too; none when they cannot
// start (the video is then the browser's own encoder's).
const videoWorkers = (async () => {
  await recorder;
  if (typeof Worker === 'undefined') return null;
  const response = await fetch('yulecard-video.wasm');
  if (!response.ok) throw new Error(`yulecard-video.wasm: ${response.status} ${response.statusText}`);
  const program = new Uint8Array(await response.arrayBuffer());
  const count = videoWorkerCount();
  const workers = Array.from({ length: count }, () => new Worker('video-worker.js'));
  await Promise.all(workers.map((worker) => ask(worker, { kind: 'load', program })));
  return workers;
})().catch(() => null);
// Ready once the helpers are too: all that makes a GIF or a video is loaded
// before the page may go offline.
Promise.all([recorder, videoWorkers, sharing]).then(() => postMessage({ kind: 'ready' }),
  (error) => postMessage({ kind: 'unavailable', reason: String(error && error.message || error) }));

async function x264Mp4(workers, words, picture) {
  const { plan, cover } = await ask(workers[0], { kind: 'plan', words, picture, cores: workers.length });
  const done = plan.parts.map(() => 0);
  const parts = await Promise.all(plan.parts.map((part, i) =>
    ask(workers[i], { kind: 'part', words, picture, part, frames: plan.frames }, (frames) => {
      done[i] = frames;
      postMessage({ kind: 'progress', part: Math.min(1, done.reduce((a, b) => a + b, 0) / plan.frames) });
    })));
  return mp4Of(parts, plan.frames, cover);
}

// The parts' packets in one MP4, the lit card its cover.
async function mp4Of(parts, frames, cover) {
  const output = new Mediabunny.Output({
    format: new Mediabunny.Mp4OutputFormat({ fastStart: 'in-memory' }), target: new Mediabunny.BufferTarget(),
  });
  const source = new Mediabunny.EncodedVideoPacketSource('avc');
  output.addVideoTrack(source, { frameRate: kFps });
  if (cover) {
    const data = await indexedPng(cover.pixels, cover.palette, cover.width, cover.height);
    output.setMetadataTags({ images: [{ data, mimeType: 'image/png', kind: 'coverFront' }] });
  }
  await output.start();
  const packets = parts.flatMap(({ packets: table, bytes }) =>
    table.map(([at, key, offset, size]) => ({ at, key, data: bytes.subarray(offset, offset + size) })));
  const avcc = new Uint8Array(parts[0].avcc);
  // avc1 and the SPS's profile, its constraints and its level, in hexadecimal.
  const codec = `avc1.${Array.from(avcc.subarray(1, 4), (b) => b.toString(16).padStart(2, '0')).join('')}`;
  const decoderConfig = {
    codec, codedWidth: kVideoWidth, codedHeight: kVideoHeight, description: avcc, colorSpace: kColorSpace,
  };
  for (let i = 0; i < packets.length; ++i) {
    const { at, key, data } = packets[i];
    const until = i + 1 < packets.length ? packets[i + 1].at : frames;
    await source.add(new Mediabunny.EncodedPacket(data, key ? 'key' : 'delta', at / kFps, (until - at) / kFps),
      i === 0 ? { decoderConfig } : undefined);
  }
  await output.finalize();
  return new Uint8Array(output.target.buffer);
}

let program = null;  // the recorder, once loaded
onmessage = async (event) => {
  const { kind, words, picture } = event.data;
  try {
    program = await recorder;
    [kFps, kVideoWidth, kVideoHeight] = [program._yule_video_fps(), program._yule_video_width(),
      program._yule_video_height()];
  } catch {
    return;  // said when it failed
  }
  try {
    const begin = performance.now();
    if (kind === 'poster') {
      const bytes = await litCardPng(words, picture);
      postMessage({ kind: 'done', bytes, type: 'image/png', extension: 'png', ms: performance.now() - begin },
        [bytes.buffer]);
      return;
    }
    const workers = kind === 'video' ? await videoWorkers : null;
    if (workers) {
      const bytes = await x264Mp4(workers, words, picture);
      postMessage({ kind: 'done', bytes, type: 'video/mp4', extension: 'mp4', ms: performance.now() - begin },
        [bytes.buffer]);
      return;
    }
    const shared = kind === 'gif' ? await gifInShares(words, picture) : null;
    let bytes = shared?.bytes;
    if (!bytes) {
      if (kind === 'video') video = await startVideo();
      const name = kind === 'video' ? 'card.video' : 'card.gif';
      if (await callOnCard(program, 'yule_record', words, picture, ['string'], [name])) throw recordFailure();
      bytes = program.FS.readFile(`/out/${name}`);
      program.FS.unlink(`/out/${name}`);
    }
    let type = 'image/gif';
    let extension = 'gif';
    if (kind === 'video') {
      bytes = await video.finish();
      ({ type, extension } = video.kind);
    }
    postMessage({ kind: 'done', bytes, type, extension, ms: performance.now() - begin, shares: shared?.shares },
      [bytes.buffer]);
  } catch (error) {
    postMessage({ kind: 'failed', reason: String(error && error.message || error) });
  } finally {
    video = null;
  }
};
