// The page's recorder in a worker of its own, so the page stays responsive:
// it loads yulecard-recorder and mediabunny as the page loads, then makes a
// GIF or a video of each card the page sends ({ kind, words, picture }), or
// its poster for the one-file card, posting its progress and the file's bytes.
'use strict';

importScripts('yulecard-recorder.js', 'mediabunny.js');

// The desktop's videos: 1280×960 at 25 frames a second, tagged BT.709.
const kFps = 25;
const kColorSpace = { primaries: 'bt709', transfer: 'bt709', matrix: 'bt709', fullRange: false };
// Each at a fixed quantizer where the browser's encoder takes one (the
// desktop's videos are at a constant quality too), else at a bitrate, chosen
// by measure on the whole show (the browser test prints the size against the
// desktop's video of the same card and the lowest frame's PSNR of luma):
// Chromium's VP9 at its coarsest quantizer, 63, keeps every frame at 44 dB in
// 1.22 times the desktop's WebM; its H.264 takes no quantizer, and needs
// 3 Mbit/s for 40 dB (at 1 Mbit/s its worst frame is at 36 dB), 4.5 times the
// desktop's MP4. H.264's quantizer of 30 is where other encoders keep 40 dB.
// An MP4 carries its first frame, the lit card, as its cover, as the
// desktop's does; a WebM has no place for one.
const kVideoKinds = [
  { codec: 'avc1.640028', packets: 'avc', extension: 'mp4', type: 'video/mp4', cover: true,
    quantizer: (q) => ({ avc: { quantizer: q } }), bestQuantizer: 30, bitrate: 3_000_000,
    format: () => new Mediabunny.Mp4OutputFormat({ fastStart: 'in-memory' }) },
  { codec: 'vp09.00.40.08', packets: 'vp9', extension: 'webm', type: 'video/webm', cover: false,
    quantizer: (q) => ({ vp9: { quantizer: q } }), bestQuantizer: 63, bitrate: 3_000_000,
    format: () => new Mediabunny.WebMOutputFormat() },
];
// A keyframe at least this often, as the desktop's videos have: the most a seek decodes.
const kKeyframeSeconds = 10;
const kMostQueued = 8;  // frames the encoder may hold before the show waits

let video = null;  // the video under way
const recorder = YuleRecorder({
  onProgress: (part) => postMessage({ kind: 'progress', part: Math.min(1, part) }),
  onFrame: (pixels, width, height, index) => video.frame(pixels, width, height, index),
});
recorder.then(() => postMessage({ kind: 'ready' }),
  (error) => postMessage({ kind: 'unavailable', reason: String(error && error.message || error) }));

// Copies bytes into the program's memory for the call `use`, then frees them.
async function withBytes(program, bytes, use) {
  const pointer = program._malloc(Math.max(bytes.length, 1));
  if (!pointer) throw new Error('the card does not fit in memory');
  program.HEAPU8.set(bytes, pointer);
  try {
    return await use(pointer);
  } finally {
    program._free(pointer);
  }
}

// The first kind of video this browser encodes at the size, or null.
async function videoKind(width, height) {
  if (typeof VideoEncoder === 'undefined') return null;
  for (const kind of kVideoKinds) {
    const base = { codec: kind.codec, width, height, framerate: kFps };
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

// A PNG of the canvas's 0xXXRRGGBB pixels at the screen's own size, a half
// of the canvas each way (the canvas is the screen at twice its size).
function coverPng(pixels, width, height) {
  const w = width / 2, h = height / 2;
  const image = new ImageData(w, h);
  const from = new Uint32Array(program.HEAPU8.buffer, pixels, width * height);
  for (let y = 0; y < h; ++y) {
    for (let x = 0; x < w; ++x) {
      const color = from[y * 2 * width + x * 2];
      const at = (y * w + x) * 4;
      image.data[at] = (color >> 16) & 0xFF;
      image.data[at + 1] = (color >> 8) & 0xFF;
      image.data[at + 2] = color & 0xFF;
      image.data[at + 3] = 0xFF;
    }
  }
  return png(image);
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
  const chosen = await videoKind(1280, 960);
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
  return {
    kind,
    async frame(pixels, width, height, index) {
      if (failure) return false;
      if (!packing) {
        if (kind.cover) {
          const data = await coverPng(pixels, width, height);
          output.setMetadataTags({ images: [{ data, mimeType: 'image/png', kind: 'coverFront' }] });
        }
        packing = output.start();
        await packing;
      }
      const frame = new VideoFrame(new Uint8Array(program.HEAPU8.buffer, pixels, width * height * 4), {
        format: 'BGRX', codedWidth: width, codedHeight: height,
        timestamp: index * 1_000_000 / kFps, duration: 1_000_000 / kFps, colorSpace: kColorSpace,
      });
      encoder.encode(frame, { ...options, keyFrame: index % (kFps * kKeyframeSeconds) === 0 });
      frame.close();
      while (encoder.encodeQueueSize > kMostQueued && !failure) {
        await new Promise((resolve) => encoder.addEventListener('dequeue', resolve, { once: true }));
      }
      return !failure;
    },
    async finish() {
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

let program = null;  // the recorder, once loaded
onmessage = async (event) => {
  const { kind, words, picture } = event.data;
  try {
    program = await recorder;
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
    if (kind === 'video') video = await startVideo();
    const name = kind === 'video' ? 'card.video' : 'card.gif';
    const failed = await withBytes(program, new TextEncoder().encode(words + '\0'), (wordsPointer) =>
      withBytes(program, picture, (picturePointer) => program.ccall('yule_record', 'number',
        ['number', 'number', 'number', 'string'],
        [wordsPointer, picturePointer, picture.length, name], { async: true })));
    const path = `/out/${name}`;
    if (failed) {
      postMessage({ kind: 'failed', reason: program.UTF8ToString(program._yule_record_error()) });
      return;
    }
    let bytes = program.FS.readFile(path);
    program.FS.unlink(path);
    let type = 'image/gif';
    let extension = 'gif';
    if (kind === 'video') {
      bytes = await video.finish();
      ({ type, extension } = video.kind);
    }
    postMessage({ kind: 'done', bytes, type, extension, ms: performance.now() - begin },
      [bytes.buffer]);
  } catch (error) {
    postMessage({ kind: 'failed', reason: String(error && error.message || error) });
  } finally {
    video = null;
  }
};
